/*
 * Runs a NativeShell on a small platform of its own and checks the order in which the base drives
 * that platform. LoopShell overrides the platform's steps, which write entries to one shared log;
 * a test builds a shell with a set-up hook, calls run() on its own thread, and compares the exit
 * code and the joined log with what it expects. The hooks call into the running application,
 * partly from a second thread, so the tests also cover exits and events that come from outside the
 * loop's thread.
 */
#include <shell/NativeShell.h>
#include <shell/UiLoop.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using marl::Error;
using marl::ErrorOr;
using marl::FileDialogAnswer;
using marl::FileFilter;
using marl::shell::AppContext;
using marl::shell::FATAL_EXIT;
using marl::shell::NativeShell;
using marl::shell::NativeTray;
using marl::shell::ShellBuilder;
using marl::shell::TrayOptions;

// The step of the run that fails, if any.
enum class Failing {
    Nothing,
    Open,
    Watch,
    Window,
    // No step of LoopShell reports this one: the test gives the builder a failing set-up result
    // instead, and fails_at() is never called with it.
    Setup,
};

// A platform in small: the loop is this thread's own, which runs what the base posts, and every
// step the base asks of it is written down in order.
class LoopShell final : public NativeShell {
public:
    LoopShell(ShellBuilder builder, Failing failing)
        : NativeShell(std::move(builder), context(), { "marl" })
        , m_failing(failing)
    {
    }

    // Static because the constructor calls it to build the base, before any member of LoopShell
    // exists.
    static AppContext context()
    {
        AppContext context;
        context.product_name = "Marl test";
        context.version = "1.2.3";
        return context;
    }

    std::vector<std::string> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // Takes the lock so that entries may be written from any thread while log() copies the list
    // out.
    void write(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }
    void destroy_window() { m_window.destroyed = true; }

private:
    class Window final : public marl::shell::ShellWindow {
    public:
        explicit Window(LoopShell& shell)
            : m_shell(shell)
        {
        }
        void show() override { }
        void unminimize() override { }
        void set_focus() override { }
        void hide() override { }
        void minimize() override { }
        void toggle_maximize() override { }
        void close() override { }
        void destroy() override { destroyed = true; }
        bool is_maximized() const override { return false; }
        ErrorOr<void> start_dragging() override { return {}; }
        ErrorOr<void> start_resize_dragging(marl::shell::ResizeDirection) override { return {}; }
        bool alive() const override { return !destroyed; }
        void set_listening(std::string_view event, bool listening) override
        {
            m_shell.write(fmt::format("{} {}", listening ? "listen" : "unlisten", event));
        }
        marl::desktop::WindowStateRecord state() const override { return {}; }

        // Atomic, so alive() may be asked on another thread than the one that destroys the window.
        std::atomic<bool> destroyed { false };

    private:
        LoopShell& m_shell;
    };

    class Tray final : public NativeTray {
    public:
        Tray(LoopShell& shell, std::string id)
            : m_shell(shell)
            , m_id(std::move(id))
        {
        }
        std::string const& id() const override { return m_id; }
        void hide() override { m_shell.write("hide tray " + m_id); }
        void set_tooltip(std::string tooltip) override { m_shell.write("tooltip " + tooltip); }

    private:
        LoopShell& m_shell;
        std::string m_id;
    };

    // Writes the step's name before deciding whether it fails, so a failing step is still the last
    // one in the log: with Failing::Watch the log reads "open; watch".
    ErrorOr<void> fails_at(Failing step, std::string_view name)
    {
        write(std::string(name));
        if (step == m_failing)
            return Error::formatted(marl::ErrorKind::Io, "{} failed", name);
        return {};
    }

    ErrorOr<void> open_impl() override { return fails_at(Failing::Open, "open"); }
    ErrorOr<void> watch_impl() override { return fails_at(Failing::Watch, "watch"); }
    void loop_impl(std::function<void()> start) override
    {
        write("loop");
        marl::shell::testing::UiLoop loop;
        m_loop = &loop;
        // Posted rather than called, so start runs inside the loop. m_loop is set by then, which
        // quit_impl() and abandon_start_impl() rely on to stop it.
        ui().post(std::move(start));
        loop.run();
        m_loop = nullptr;
    }
    void quit_impl(int code) override
    {
        // Asked again before the loop has ended: nothing more, as the platforms' own quits.
        ui().post([this, code] {
            // Touched only by work posted to the loop, so it needs no lock. An exit with 3
            // followed by one with 4 leaves just "quit 3" in the log.
            if (std::exchange(m_quitting, true))
                return;
            write(fmt::format("quit {}", code));
            m_loop->quit();
        });
    }
    ErrorOr<void> create_window_impl() override
    {
        if (auto failed = fails_at(Failing::Window, "window"); failed.is_error())
            return failed;
        // Reached only when the step succeeds, so a failed one leaves the base without a window.
        // The pointer is to a member and stays good as long as this shell does.
        hold_window(&m_window);
        return {};
    }
    void abandon_start_impl() override
    {
        write("abandon");
        m_loop->quit();
    }
    void evaluate_impl(std::string const& script) override
    {
        // A destroyed window leaves no entry, so a script that came too late cannot show up in the
        // log.
        if (m_window.alive())
            write("page " + script);
    }
    ErrorOr<std::unique_ptr<NativeTray>> create_tray_impl(TrayOptions options) override
    {
        return std::unique_ptr<NativeTray>(new Tray(*this, options.id));
    }
    void open_file_dialog_impl(FileFilter, std::function<void(FileDialogAnswer)> done) override
    {
        write("dialog");
        done(std::string("/picked"));
    }
    void close_impl() override { write("close"); }

    Failing m_failing;
    // Built before m_mutex and m_log, which is fine while Window's constructor only keeps the
    // reference; writing to the log from there would use members that do not exist yet.
    Window m_window { *this };
    marl::shell::testing::UiLoop* m_loop { nullptr };
    bool m_quitting { false };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

std::string joined(std::vector<std::string> const& log)
{
    return fmt::format("{}", fmt::join(log, "; "));
}

// A set-up hook that adds the tray "t", then ends the run from another thread, as a command would.
ShellBuilder quitting_builder(int code, ErrorOr<void> setup_result = {})
{
    ShellBuilder builder;
    builder.commands = [](marl::commands::Call&) { return false; };
    builder.setup = [code, setup_result](marl::shell::Application& app) -> ErrorOr<void> {
        TrayOptions tray;
        tray.id = "t";
        // The tray comes first so that a failing set-up leaves one behind for the base to hide,
        // which is where "hide tray t" in the log comes from.
        if (auto added = app.add_tray_icon(std::move(tray)); added.is_error())
            return added;
        if (setup_result.is_error())
            return setup_result;
        // The join holds up the hook until both calls have returned, so exit() must not wait for
        // the loop's thread: that would deadlock. The second code is one higher so that the test
        // can tell which exit won.
        std::thread([&app, code] {
            app.exit(code);
            app.exit(code + 1);
        }).join();
        return {};
    };
    return builder;
}

TEST(NativeShellRun, EndsWithTheFirstExitOrTheFirstFailureAndShowsNothingOfAFailedStart)
{
    struct Case {
        Failing failing;
        int code;
        std::string log;
    };
    // A failure before the loop starts ends the run without a close entry; once the loop has run,
    // close comes last. A failed window or set-up goes through abandon instead of quit, and with a
    // failed window there is no tray entry, as the tray is added in the hook.
    Case const cases[] = {
        { Failing::Nothing, 3, "open; watch; loop; window; quit 3; close" },
        { Failing::Open, FATAL_EXIT, "open" },
        { Failing::Watch, FATAL_EXIT, "open; watch" },
        { Failing::Window, FATAL_EXIT, "open; watch; loop; window; abandon; close" },
        { Failing::Setup, FATAL_EXIT, "open; watch; loop; window; hide tray t; abandon; close" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.log);
        auto builder = quitting_builder(3,
            test.failing == Failing::Setup ? ErrorOr<void>(Error::from_string("set-up failed"))
                                           : ErrorOr<void> {});
        // A new shell for each case, since the log and m_quitting carry over from one run to the
        // next.
        auto shell = std::make_shared<LoopShell>(std::move(builder), test.failing);
        EXPECT_EQ(shell->run(), test.code);
        EXPECT_EQ(joined(shell->log()), test.log);
    }
}

TEST(NativeShellRun, HandsEventsToTheLivePageInTheOrderSentAndNothingOnceTheWindowIsGone)
{
    ShellBuilder builder;
    builder.commands = [](marl::commands::Call&) { return false; };
    // The hook needs the LoopShell itself to destroy its window, but the shell is made from the
    // builder that holds the hook. So the hook keeps a reference to this variable, which must be
    // filled in before run().
    LoopShell* loop = nullptr;
    builder.setup = [&loop](marl::shell::Application& app) -> ErrorOr<void> {
        EXPECT_NE(app.find_window("main"), nullptr);
        EXPECT_EQ(app.find_window("other"), nullptr);
        std::thread([&app, &loop] {
            app.emit("first", "1");
            // Not JSON: dropped, the next still comes.
            app.emit("broken", "{");
            app.emit("second", R"({"a":2})");
            // Asked for after the emits, so the window goes only once the first two events have
            // reached the page.
            app.run_on_main_thread([&app, &loop] {
                loop->destroy_window();
                EXPECT_EQ(app.find_window("main"), nullptr);
                app.emit("third", "3");
                app.exit(0);
            });
        }).join();
        return {};
    };
    auto shell = std::make_shared<LoopShell>(std::move(builder), Failing::Nothing);
    loop = shell.get();
    EXPECT_EQ(shell->run(), 0);
    auto log = joined(shell->log());
    // Looked for as one unbroken stretch of the log: an entry for the broken event between first
    // and second, or for the third before quit, would make the search fail.
    EXPECT_NE(
        log.find(
            R"(page window.__marl__ && window.__marl__.dispatch("first", 1); page window.__marl__ && window.__marl__.dispatch("second", {"a":2}); quit 0)"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("third"), std::string::npos) << log;
    // Once the loop has ended, work is dropped unrun.
    bool ran = false;
    shell->run_on_main_thread([&ran] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(NativeShellRun, AsksThePlatformOnlyForWhatTheProgramRegistered)
{
    ShellBuilder builder;
    builder.commands = [](marl::commands::Call&) { return false; };
    builder.setup = [](marl::shell::Application& app) -> ErrorOr<void> {
        auto& shell = dynamic_cast<NativeShell&>(app);
        // Neither restarting nor dialogs were registered: the run goes on, and nothing is shown.
        std::optional<marl::commands::Answer> restarted;
        shell.restart(marl::commands::Resolver(
            [&restarted](marl::commands::Answer answer) { restarted = std::move(answer); }));
        // Checked straight after the call, so the refusal has to arrive before restart() returns.
        EXPECT_EQ(restarted, (marl::commands::Answer { false, "restarting is not available" }));
        shell.restart();
        std::optional<FileDialogAnswer> answer;
        shell.open_file_dialog({ "Text", { "txt" } }, [&answer](FileDialogAnswer given) { answer = given; });
        // An empty answer, not the "/picked" that open_file_dialog_impl() gives: the platform was
        // not asked, and the log below has no dialog entry either.
        EXPECT_EQ(answer, std::optional<FileDialogAnswer>(FileDialogAnswer {}));
        shell.set_listening("marl://close-requested", true);
        EXPECT_EQ(shell.version(), "1.2.3");
        EXPECT_EQ(shell.updater(), nullptr);
        shell.exit(7);
        return {};
    };
    auto shell = std::make_shared<LoopShell>(std::move(builder), Failing::Nothing);
    EXPECT_EQ(shell->run(), 7);
    EXPECT_EQ(
        joined(shell->log()), "open; watch; loop; window; listen marl://close-requested; quit 7; close");
}

}
