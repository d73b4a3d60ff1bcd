#include "CommandTestSupport.h"

#include <commands/DesktopCommands.h>

using marl::test::ok;

namespace {

class DesktopCommands : public marl::test::CommandTest {
protected:
    std::string state() const { return m_app->state_json(); }
};

TEST_F(DesktopCommands, TooltipCountsTheUpdates)
{
    struct Case {
        std::uint32_t count;
        char const* tooltip;
    };
    Case const cases[] = {
        { 0, "Marl" },
        { 1, "Marl - 1 update available" },
        { 2, "Marl - 2 updates available" },
        { 4294967295, "Marl - 4294967295 updates available" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(call("set_update_count", "{\"count\":" + std::to_string(c.count) + "}"), ok("null"));
        EXPECT_NE(state().find(std::string("\"tooltip\":\"") + c.tooltip + "\""), std::string::npos)
            << state();
    }
}

TEST_F(DesktopCommands, NotifyPassesTextsUnchanged)
{
    EXPECT_EQ(call("notify", R"({"title":"","body":""})"), ok("null"));
    EXPECT_EQ(call("notify", R"({"title":"Done","body":"<b>1</b> & \"2\""})"), ok("null"));
    EXPECT_NE(state().find(
                  R"("notifications":[{"title":"","body":""},{"title":"Done","body":"<b>1</b> & \"2\""}])"),
        std::string::npos)
        << state();
}

TEST_F(DesktopCommands, PickerAnswersThePathOrNull)
{
    EXPECT_EQ(call("pick_installer"), ok("null"));
    m_app->queue_dialog_answer(std::string("C:\\Setup\\tool.msi"));
    EXPECT_EQ(call("pick_installer"), ok(R"("C:\\Setup\\tool.msi")"));
    m_app->queue_dialog_answer(std::nullopt);
    EXPECT_EQ(call("pick_installer"), ok("null"));
    // A path that is not valid text would come back with U+FFFD in it, naming no file.
    m_app->queue_dialog_answer(std::string("/tmp/caf\xE9.msi"));
    EXPECT_EQ(call("pick_installer"), ok("null"));
}

}

namespace {

// A shell whose main thread runs only when the test says so: the jobs posted to it wait in a list.
class PostedJobs final : public marl::AppHandle, public marl::TrayIcon {
public:
    void emit(std::string_view, std::string) override { }
    void run_on_main_thread(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(work));
    }
    marl::AppWindow* find_window(std::string_view) override { return nullptr; }
    marl::TrayIcon* find_tray_icon(std::string_view id) override
    {
        return id == "marl-tray" ? this : nullptr;
    }
    void show_notification(std::string, std::string) override { }
    void open_file_dialog(marl::FileFilter, std::function<void(marl::FileDialogAnswer)> done) override
    {
        done(std::nullopt);
    }
    void exit(int) override { }
    void restart() override { }
    void set_tooltip(std::string tooltip) override { m_tooltip = std::move(tooltip); }

    // Runs the posted jobs on the calling thread, as the main loop would.
    void run_posted()
    {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
    }
    std::string const& tooltip() const { return m_tooltip; }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_jobs;
    std::string m_tooltip;
};

TEST(DesktopCommandsOnTheMainThread, TheTooltipIsAnsweredOnceTheMainThreadHasTakenIt)
{
    // One worker: were it waiting for the main thread, nothing else could run.
    marl::runtime::Runtime runtime { 1, 1 };
    auto app = std::make_shared<PostedJobs>();
    auto start = [&](std::string name, std::string_view args) {
        auto answered = std::make_shared<std::promise<marl::commands::Answer>>();
        marl::commands::Call call { std::move(name), marl::json::parse_value(args).release_value(), app,
            marl::commands::Resolver(
                [answered](marl::commands::Answer a) { answered->set_value(std::move(a)); }) };
        EXPECT_TRUE(marl::commands::dispatch_command(runtime, call));
        return answered->get_future();
    };

    auto counted = start("set_update_count", R"({"count":2})");
    auto other = start("notify", R"({"title":"t","body":"b"})");
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the worker is held";
    EXPECT_EQ(other.get(), ok("null"));
    // The one worker took the first call before the second, so an answer that did not wait for
    // the main thread would be here by now.
    EXPECT_EQ(counted.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "answered before the main thread ran";

    app->run_posted();
    ASSERT_EQ(counted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(counted.get(), ok("null"));
    EXPECT_EQ(app->tooltip(), "Marl - 2 updates available");
}

}
