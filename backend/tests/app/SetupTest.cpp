/*
 * Checks what the application does at start-up, on tray events and when a second launch reaches
 * it, without a desktop. FakeApplication takes the application's place: window, notification and
 * exit calls go on to a HeadlessShell, while updater and tray registrations are recorded or made
 * to fail. A test puts the window in a known state, calls a handler directly or through what
 * set-up registered, then compares the shell's JSON state and exit code with the expected ones.
 */
#include <app/Setup.h>

#include <json/Value.h>
#include <shell/loopback/HeadlessShell.h>

#include <gtest/gtest.h>

namespace {

using marl::app::on_second_instance;
using marl::app::on_tray_icon_event;
using marl::app::on_tray_menu_event;
using marl::shell::ButtonState;
using marl::shell::MouseButton;
using marl::shell::TrayEvent;
using marl::shell::TrayEventKind;

// Static storage keeps the span from default_window_icon() valid after the call. The tray test
// compares this array's address as well as its four-byte length.
constexpr unsigned char ICON[] = { 0x89, 'P', 'N', 'G' };

// The running application, minus GTK: the window and the exit code are the headless shell's
// record; what set-up registers is kept in `registered`.
class FakeApplication final : public marl::shell::Application {
public:
    void emit(std::string_view name, std::string payload) override
    {
        m_headless.emit(name, std::move(payload));
    }
    // Runs the work at once on the calling thread, so its effects are there when the handler
    // returns and a test needs no event loop.
    void run_on_main_thread(std::function<void()> work) override { work(); }
    marl::AppWindow* find_window(std::string_view label) override
    {
        // `window_gone` hides the window from the code under test; window() and window_state() go
        // straight to m_headless, so a test can still prepare and read the window's record.
        return window_gone ? nullptr : m_headless.find_window(label);
    }
    marl::TrayIcon* find_tray_icon(std::string_view id) override { return m_headless.find_tray_icon(id); }
    void show_notification(std::string title, std::string body) override
    {
        m_headless.show_notification(std::move(title), std::move(body));
    }
    void open_file_dialog(marl::FileFilter filter, std::function<void(marl::FileDialogAnswer)> done) override
    {
        m_headless.open_file_dialog(std::move(filter), std::move(done));
    }
    void exit(int code) override { m_headless.exit(code); }
    void restart() override { m_headless.restart(); }

    std::span<unsigned char const> default_window_icon() const override { return ICON; }
    marl::ErrorOr<void> register_updater() override
    {
        // Recorded before the failure check, so a failed attempt is listed too. That lets a test
        // tell "tried and failed" from "not reached".
        registered.push_back("updater");
        if (updater_fails)
            return marl::Error::from_string("Bad updater public key: invalid length");
        return {};
    }
    marl::ErrorOr<void> add_tray_icon(marl::shell::TrayOptions options) override
    {
        registered.push_back("tray");
        if (tray_fails)
            return marl::Error::from_string("failed to build the tray icon");
        // Kept on success alone. The options carry the handlers, which a test can then call as the
        // tray would; after a failure `tray` stays empty.
        tray = std::move(options);
        return {};
    }

    marl::json::Value window_state() const
    {
        // The parsed document is a temporary, so the member is copied out into the returned value
        // before the document goes.
        return *MUST(marl::json::parse_value(m_headless.state_json())).find("window");
    }
    marl::json::Value notifications() const
    {
        return *MUST(marl::json::parse_value(m_headless.state_json())).find("notifications");
    }
    // A wait of zero milliseconds makes this a poll: the tests read an empty result as "no exit
    // was asked for", which differs from an exit with code 0.
    std::optional<int> exit_code() { return m_headless.wait_for_exit(std::chrono::milliseconds(0)); }
    marl::AppWindow& window() { return *m_headless.find_window("main"); }

    bool updater_fails { false };
    bool tray_fails { false };
    bool window_gone { false };
    std::vector<std::string> registered;
    std::optional<marl::shell::TrayOptions> tray;

private:
    marl::shell::HeadlessShell m_headless;
};

// Builds the expected window state for comparison as a whole: a handler that shows the window
// without giving it the focus fails against window(true, false, true). No test here maximizes the
// window, so that member is fixed at false.
marl::json::Value window(bool visible, bool minimized, bool focused)
{
    marl::json::Object state;
    state.set("visible", marl::json::Value(visible));
    state.set("minimized", marl::json::Value(minimized));
    state.set("maximized", marl::json::Value(false));
    state.set("focused", marl::json::Value(focused));
    return marl::json::Value(std::move(state));
}

TEST(Setup, RegistersTheUpdaterThenTheTray)
{
    FakeApplication app;
    ASSERT_FALSE(marl::app::setup_hook(app).is_error());
    EXPECT_EQ(app.registered, (std::vector<std::string> { "updater", "tray" }));

    ASSERT_TRUE(app.tray);
    auto const& tray = *app.tray;
    EXPECT_EQ(tray.id, "marl-tray");
    EXPECT_EQ(tray.tooltip, "Marl");
    // Compares addresses, not contents: the tray has to be given the application's own icon bytes.
    EXPECT_EQ(tray.icon.data(), ICON);
    EXPECT_EQ(tray.icon.size(), sizeof(ICON));
    EXPECT_FALSE(tray.menu_on_left_click);
    ASSERT_EQ(tray.menu.size(), 2u);
    EXPECT_EQ(tray.menu[0].id, "show");
    EXPECT_EQ(tray.menu[0].text, "Show Marl");
    EXPECT_TRUE(tray.menu[0].enabled);
    EXPECT_EQ(tray.menu[1].id, "quit");
    EXPECT_EQ(tray.menu[1].text, "Quit");
    EXPECT_TRUE(tray.menu[1].enabled);

    // The handlers the tray calls are the program's.
    app.window().hide();
    // The window was hidden just before, so a visible and focused state can only come from this
    // handler.
    tray.on_menu_event(app, "show");
    EXPECT_EQ(app.window_state(), window(true, false, true));
    // The window is already showing here, so this call proves no more than that a handler is set;
    // the TrayIcon test covers which events count.
    tray.on_icon_event(app, TrayEvent { TrayEventKind::Click, MouseButton::Left, ButtonState::Up });
    tray.on_menu_event(app, "quit");
    EXPECT_EQ(app.exit_code(), 0);
}

TEST(Setup, StopsAtTheFirstFailure)
{
    FakeApplication no_updater;
    no_updater.updater_fails = true;
    auto first = marl::app::setup_hook(no_updater);
    ASSERT_TRUE(first.is_error());
    EXPECT_EQ(first.error().message, "Bad updater public key: invalid length");
    // The missing "tray" entry shows that set-up returned before trying the tray icon. The
    // updater's error message reaches the caller unchanged.
    EXPECT_EQ(no_updater.registered, (std::vector<std::string> { "updater" }));
    EXPECT_FALSE(no_updater.tray);

    FakeApplication no_tray;
    no_tray.tray_fails = true;
    auto second = marl::app::setup_hook(no_tray);
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().message, "failed to build the tray icon");
}

TEST(Setup, InitialisesTheFacilitiesInOrder)
{
    auto builder = marl::app::shell_builder([](marl::commands::Call&) { return false; });
    using marl::shell::Plugin;
    // Vector equality compares positions too, so moving a plugin within the list fails the test
    // even if the same ones are present.
    EXPECT_EQ(builder.plugins,
        (std::vector<Plugin> { Plugin::SingleInstance, Plugin::Opener, Plugin::Notifications, Plugin::Dialogs,
            Plugin::ProcessControl, Plugin::WindowState }));
    EXPECT_TRUE(builder.setup);
    EXPECT_TRUE(builder.commands);

    FakeApplication app;
    app.window().minimize();
    // The launch is given as path first, then arguments, whereas on_second_instance() takes the
    // arguments first. The unknown option must not change the outcome.
    builder.on_second_instance(app, { "/elsewhere", { "marl", "--anything" } });
    EXPECT_EQ(app.window_state(), window(true, false, true));
}

TEST(TrayMenu, ActsOnItsTwoItemsOnly)
{
    struct Case {
        std::string_view item;
        bool shows;
        std::optional<int> exit_code;
    };
    // Item ids match exactly: a change of case or a trailing blank makes an id unknown, and an
    // unknown id neither shows the window nor exits.
    constexpr Case cases[] = {
        { "show", true, std::nullopt },
        { "quit", false, 0 },
        { "Show", false, std::nullopt },
        { "QUIT", false, std::nullopt },
        { "show ", false, std::nullopt },
        { "", false, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.item);
        // A new application for each case, since a shown window or a recorded exit would carry
        // over into the next one.
        FakeApplication app;
        app.window().hide();
        on_tray_menu_event(app, c.item);
        // `shows` gives both the visible and the focused member, because a window left hidden has
        // no focus.
        EXPECT_EQ(app.window_state(), window(c.shows, false, c.shows));
        EXPECT_EQ(app.exit_code(), c.exit_code);
    }
}

TEST(TrayIcon, ShowsTheWindowOnTheLeftButtonsReleaseOnly)
{
    struct Case {
        std::string_view name;
        TrayEvent event;
        bool shows;
    };
    // The last four cases keep the left button and the released state and change the kind alone,
    // so a handler that looked just at button and state would fail them.
    Case const cases[] = {
        { "left up", { TrayEventKind::Click, MouseButton::Left, ButtonState::Up }, true },
        { "left down", { TrayEventKind::Click, MouseButton::Left, ButtonState::Down }, false },
        { "right up", { TrayEventKind::Click, MouseButton::Right, ButtonState::Up }, false },
        { "middle up", { TrayEventKind::Click, MouseButton::Middle, ButtonState::Up }, false },
        { "double click", { TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up }, false },
        { "enter", { TrayEventKind::Enter, MouseButton::Left, ButtonState::Up }, false },
        { "move", { TrayEventKind::Move, MouseButton::Left, ButtonState::Up }, false },
        { "leave", { TrayEventKind::Leave, MouseButton::Left, ButtonState::Up }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication app;
        app.window().hide();
        on_tray_icon_event(app, c.event);
        EXPECT_EQ(app.window_state(), window(c.shows, false, c.shows));
    }
}

// A launch with administrator rights this run lacks: this run ends as "Quit" ends it, unless an
// operation runs, which it would drop; then it comes forward and says why.
TEST(ElevatedLaunch, TakesThePlaceOfARunWithoutOperations)
{
    struct Case {
        char const* name;
        bool operation_runs;
        std::optional<int> exit_code;
        bool comes_forward;
    };
    constexpr Case cases[] = {
        { "no operation", false, 0, false },
        { "an operation running", true, std::nullopt, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication app;
        app.window().hide();
        // The operation counts as running while its scope lives. Declared outside the `if` to last
        // through the checks, and after `app` so that it ends before the application does.
        std::optional<marl::RunningOperations::Scope> running;
        if (c.operation_runs)
            running.emplace(app.running_operations().begin());
        auto builder = marl::app::shell_builder([](marl::commands::Call&) { return false; });
        // The third member marks the launch as elevated; the earlier launch in
        // InitialisesTheFacilitiesInOrder leaves it out and brings the window forward.
        builder.on_second_instance(app, { "/elsewhere", { "marl" }, true });
        EXPECT_EQ(app.exit_code(), c.exit_code);
        EXPECT_EQ(app.window_state(), window(c.comes_forward, false, c.comes_forward));
        // Copied, because notifications() returns a temporary that is gone after this statement.
        auto told = *app.notifications().if_array();
        ASSERT_EQ(told.size(), c.comes_forward ? 1u : 0u);
        if (c.comes_forward) {
            EXPECT_EQ(*told.at(0).find("title")->if_string(), "Marl is still running");
        }
    }
    // Once the operation has ended, the run makes way.
    FakeApplication app;
    {
        // The inner block ends the scope before the call below; a live one would keep the run
        // going, as in the second case above.
        auto running = app.running_operations().begin();
    }
    marl::app::make_way_for_elevated_launch(app);
    EXPECT_EQ(app.exit_code(), 0);
}

TEST(MainWindow, ComesForwardAsEachCallerAsks)
{
    // Showing leaves a minimized window minimized, and then it cannot take the focus.
    FakeApplication tray_click;
    tray_click.window().minimize();
    marl::app::show_main_window(tray_click);
    EXPECT_EQ(tray_click.window_state(), window(true, true, false));

    // A second launch restores it as well.
    FakeApplication second_launch;
    // Hidden and minimized together, so the handler has to undo both to reach the expected state.
    second_launch.window().hide();
    second_launch.window().minimize();
    on_second_instance(second_launch, { "marl", "ignored" }, "/tmp");
    EXPECT_EQ(second_launch.window_state(), window(true, false, true));

    // Without the window (the page destroyed it) nothing happens.
    FakeApplication gone;
    // Hidden beforehand, so that a call which reached the window after all would show up in the
    // final state.
    gone.window().hide();
    gone.window_gone = true;
    marl::app::show_main_window(gone);
    on_second_instance(gone, {}, "");
    gone.window_gone = false;
    EXPECT_EQ(gone.window_state(), window(false, false, false));
}

}
