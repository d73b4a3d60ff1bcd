#include <curated/CatalogCommandTest.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace marl::curated::test;
using marl::test::ok;

// An application whose file dialog records the filter it was given and answers as told.
class DialogRecorder final : public marl::AppHandle {
public:
    explicit DialogRecorder(marl::FileDialogAnswer answer)
        : m_answer(std::move(answer))
    {
    }

    void emit(std::string_view, std::string) override { }
    // Runs the work at once on the calling thread, so a command that posts here needs no main loop
    // in the test.
    void run_on_main_thread(std::function<void()> work) override { work(); }
    marl::AppWindow* find_window(std::string_view) override { return nullptr; }
    marl::TrayIcon* find_tray_icon(std::string_view) override { return nullptr; }
    void show_notification(std::string, std::string) override { }
    void open_file_dialog(marl::FileFilter filter, std::function<void(marl::FileDialogAnswer)> done) override
    {
        {
            // The filter is stored before done() runs, so a test that has the answer also sees the
            // filter. The inner scope drops the lock first: the mutex is not recursive, and a
            // callback that called filters() would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            m_filters.push_back(std::move(filter));
        }
        done(m_answer);
    }
    void exit(int) override { }
    void restart() override { }

    std::vector<marl::FileFilter> filters() const
    {
        // Returns a copy, so the caller can go on reading after the lock is released.
        std::lock_guard lock(m_mutex);
        return m_filters;
    }

private:
    marl::FileDialogAnswer m_answer;
    mutable std::mutex m_mutex;
    std::vector<marl::FileFilter> m_filters;
};

class CatalogCommandsTest : public CatalogCommandTest { };

}

TEST_F(CatalogCommandsTest, PickCatalogFileAsksForOneJsonFile)
{
    struct Case {
        std::string_view name;
        marl::FileDialogAnswer chosen;
        std::string answer;
    };
    // The chosen path ends in .txt although the filter asks for json: the path is answered as it
    // is, with only its quotes escaped for JSON. Cancelling is a success with null, not a failure.
    Case const cases[] = {
        { "chosen", "/home/me/my \"catalog\".txt", R"("/home/me/my \"catalog\".txt")" },
        { "cancelled", std::nullopt, "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Two pointers to one object: the Call takes the interface, while filters() needs the
        // concrete type.
        auto recorder = std::make_shared<DialogRecorder>(c.chosen);
        std::shared_ptr<marl::AppHandle> app = recorder;
        std::promise<marl::commands::Answer> answered;
        marl::commands::Call pick { "pick_catalog_file",
            marl::commands::Payload { MUST(marl::json::parse_value("{}")) }, app,
            marl::commands::Resolver([&](marl::commands::Answer a) { answered.set_value(std::move(a)); }) };
        ASSERT_TRUE(marl::commands::dispatch_command(m_runtime, pick));
        EXPECT_EQ(answered.get_future().get(), ok(c.answer));
        auto filters = recorder->filters();
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].name, "Catalog");
        EXPECT_EQ(filters[0].extensions, std::vector<std::string> { "json" });
    }
}

// Every catalog command runs as its own task: one held up on the network holds up no other.
TEST_F(CatalogCommandsTest, ASlowDownloadHoldsUpNoOtherCommand)
{
    CatalogServer server;
    server.set("/slow.json", { 200, catalog_json(2), std::nullopt, false, true });
    std::promise<marl::commands::Answer> downloaded;
    auto arguments
        = MUST(marl::json::parse_value(R"({"source":")" + server.url("/slow.json") + R"(","isUrl":true})"));
    marl::commands::Call download { "set_custom_catalog", marl::commands::Payload { std::move(arguments) },
        m_app,
        marl::commands::Resolver([&](marl::commands::Answer a) { downloaded.set_value(std::move(a)); }) };
    ASSERT_TRUE(marl::commands::dispatch_command(m_runtime, download));
    auto answer = downloaded.get_future();

    // Still null, since the custom catalog has not arrived yet.
    EXPECT_EQ(call("custom_catalog_info"), ok("null"));
    EXPECT_EQ(call("get_curated"), ok(source_tree_catalog()));
    // Proves that the two answers above came while the download was pending; had it already
    // finished, they would show nothing about commands running side by side.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // This has to come before get(), which waits without a time limit for an answer that depends
    // on the held reply.
    server.release();
    EXPECT_EQ(answer.get(),
        ok(R"({"source":")" + server.url("/slow.json") + R"(","isUrl":true,"version":2,"appCount":0})"));
}
