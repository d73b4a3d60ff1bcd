#include <shell/win32/Frame.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace marl::shell {

void PrintTo(FrameRect const& rect, std::ostream* out)
{
    *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

namespace {

int dpi()
{
    HDC screen = GetDC(nullptr);
    int value = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return value;
}

int scaled(int logical)
{
    return MulDiv(logical, dpi(), 96);
}

// Runs the thread's messages until `done` holds, or a generous deadline passes.
bool pump_until(std::function<bool()> const& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

TEST(FrameHitTest, AnswersTheEdgeUnderThePointer)
{
    FrameRect window { 100, 100, 1220, 860 };
    struct Case {
        int x;
        int y;
        bool maximized;
        long code;
    };
    std::vector<Case> cases {
        { 600, 400, false, HTCLIENT },
        { 100, 400, false, HTLEFT },
        { 105, 400, false, HTLEFT },
        { 106, 400, false, HTCLIENT },
        { 1219, 400, false, HTRIGHT },
        { 1214, 400, false, HTRIGHT },
        { 1213, 400, false, HTCLIENT },
        { 600, 100, false, HTTOP },
        { 600, 859, false, HTBOTTOM },
        { 100, 100, false, HTTOPLEFT },
        { 1219, 105, false, HTTOPRIGHT },
        { 104, 859, false, HTBOTTOMLEFT },
        { 1219, 859, false, HTBOTTOMRIGHT },
        // Right and bottom are outside.
        { 1220, 400, false, HTNOWHERE },
        { 600, 860, false, HTNOWHERE },
        { 99, 400, false, HTNOWHERE },
        // A maximized window has no edges to pull.
        { 100, 400, true, HTCLIENT },
        { 1219, 859, true, HTCLIENT },
    };
    for (auto const& c : cases)
        EXPECT_EQ(frame_hit_test(window, c.x, c.y, 6, c.maximized), c.code)
            << c.x << "," << c.y << " " << c.maximized;
}

// A resize that the page starts from one of its strips moves the edge that the pointer there
// would have pulled.
TEST(FrameHitTest, APageResizeMovesTheEdgeOfItsDirection)
{
    FrameRect window { 0, 0, 1000, 800 };
    struct Case {
        ResizeDirection direction;
        int x;
        int y;
    };
    std::vector<Case> cases {
        { ResizeDirection::North, 500, 0 },
        { ResizeDirection::South, 500, 799 },
        { ResizeDirection::East, 999, 400 },
        { ResizeDirection::West, 0, 400 },
        { ResizeDirection::NorthEast, 999, 0 },
        { ResizeDirection::NorthWest, 0, 0 },
        { ResizeDirection::SouthEast, 999, 799 },
        { ResizeDirection::SouthWest, 0, 799 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(resize_hit_code(c.direction), frame_hit_test(window, c.x, c.y, 6, false))
            << static_cast<int>(c.direction);
}

struct FrameFixture : ::testing::Test {
    FrameFixture()
        : ui(UiThread::create().release_value())
    {
    }
    ~FrameFixture() override
    {
        frame.reset();
        ui.close();
    }

    void open(std::optional<desktop::WindowStateRecord> restore = std::nullopt)
    {
        FrameEvents events {
            [this](std::string_view name, std::string payload) {
                emitted.push_back(std::string(name) + " " + payload);
            },
            [this] { destroyed = true; },
        };
        auto made = Frame::create({ WindowConfig {}, restore, {} }, std::move(events), ui);
        ASSERT_FALSE(made.is_error()) << made.error().message;
        frame = made.release_value();
    }

    HWND window() const { return static_cast<HWND>(frame->handle()); }

    UiThread ui;
    std::unique_ptr<Frame> frame;
    std::vector<std::string> emitted;
    bool destroyed { false };
};

TEST_F(FrameFixture, OpensWithoutAFrameAtTheFirstStartsSize)
{
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(IsWindowVisible(window()));
    RECT outer {};
    RECT client {};
    GetWindowRect(window(), &outer);
    GetClientRect(window(), &client);
    // No title bar and no border: the page has the whole window.
    EXPECT_EQ(client.right, outer.right - outer.left);
    EXPECT_EQ(client.bottom, outer.bottom - outer.top);
    EXPECT_EQ(client.right, scaled(1120));
    EXPECT_EQ(client.bottom, scaled(760));
    auto state = frame->state();
    EXPECT_EQ(state.width, static_cast<std::uint32_t>(scaled(1120)));
    EXPECT_EQ(state.height, static_cast<std::uint32_t>(scaled(760)));
    EXPECT_FALSE(state.maximized);
    EXPECT_FALSE(state.decorated);
}

TEST_F(FrameFixture, IsNeverDraggedBelowTheMinimumSize)
{
    open();
    MINMAXINFO limits {};
    SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, scaled(880));
    EXPECT_EQ(limits.ptMinTrackSize.y, scaled(600));
}

TEST_F(FrameFixture, OpensWhereTheSavedStateSays)
{
    struct Case {
        char const* name;
        desktop::WindowStateRecord saved;
        // What the state reads back as: a size below the minimum is raised to it.
        std::uint32_t width;
        std::uint32_t height;
        bool placed;
    };
    auto record = [](std::uint32_t width, std::uint32_t height, int x, int y) {
        desktop::WindowStateRecord state;
        state.width = width;
        state.height = height;
        state.x = x;
        state.y = y;
        state.prev_x = x;
        state.prev_y = y;
        return state;
    };
    std::vector<Case> cases {
        { "a place on the screen", record(1000, 700, 40, 30), 1000, 700, true },
        { "too small", record(500, 300, 60, 50), 880, 600, true },
        // A place on a monitor that is gone is left to the system; the size stays.
        { "off every monitor", record(1000, 700, -30000, -30000), 1000, 700, false },
    };
    for (auto const& c : cases) {
        open(c.saved);
        auto state = frame->state();
        EXPECT_EQ(state.width, static_cast<std::uint32_t>(c.width)) << c.name;
        EXPECT_EQ(state.height, static_cast<std::uint32_t>(c.height)) << c.name;
        if (c.placed) {
            EXPECT_EQ(state.x, c.saved.x) << c.name;
            EXPECT_EQ(state.y, c.saved.y) << c.name;
        } else {
            EXPECT_GT(state.x, -1000) << c.name;
        }
        EXPECT_TRUE(state.visible) << c.name;
        frame.reset();
    }
}

TEST_F(FrameFixture, ReopensMaximizedOverItsNormalPlace)
{
    desktop::WindowStateRecord saved;
    saved.width = 1000;
    saved.height = 700;
    saved.x = 0;
    saved.y = 0;
    saved.prev_x = 70;
    saved.prev_y = 60;
    saved.maximized = true;
    open(saved);
    EXPECT_TRUE(frame->is_maximized());
    auto state = frame->state();
    EXPECT_TRUE(state.maximized);
    EXPECT_EQ(state.prev_x, 70);
    EXPECT_EQ(state.prev_y, 60);
    EXPECT_EQ(state.width, 1000u);
    EXPECT_EQ(state.height, 700u);

    // Restored, it goes back to that place and size.
    frame->toggle_maximize();
    EXPECT_FALSE(frame->is_maximized());
    state = frame->state();
    EXPECT_FALSE(state.maximized);
    EXPECT_EQ(state.x, 70);
    EXPECT_EQ(state.y, 60);
    EXPECT_EQ(state.width, 1000u);
}

// At the end of the run the shell saves the frame's state: read from the live window on a quit
// (the tray's "Quit", the page's exit or restart, the session ending), and kept from the window's
// last moment when the page closed or destroyed it. Either way the saved file opens the next
// run's window where this one was left.
TEST_F(FrameFixture, KeepsItsStateForTheSaveHoweverTheRunEnds)
{
    struct Case {
        char const* name;
        std::function<void(Frame&, HWND)> act;
        // How the run ends: the page's own destroy or close, or a quit with the window alive.
        bool window_gone;
        int x;
        int y;
        std::uint32_t width;
        bool maximized;
        bool visible;
    };
    std::vector<Case> cases {
        { "the page destroys it", [](Frame& frame, HWND) { frame.destroy(); }, true, 40, 30, 1000, false,
            true },
        { "the page closes it", [](Frame& frame, HWND) { frame.close(); }, true, 40, 30, 1000, false, true },
        { "the page destroys it maximized",
            [](Frame& frame, HWND) {
                frame.toggle_maximize();
                frame.destroy();
            },
            true, 40, 30, 1000, true, true },
        { "quit while moved and resized",
            [](Frame&, HWND window) {
                SetWindowPos(window, nullptr, 120, 90, 1100, 800, SWP_NOZORDER | SWP_NOACTIVATE);
            },
            false, 120, 90, 1100, false, true },
        { "quit while minimized from maximized",
            [](Frame& frame, HWND) {
                frame.toggle_maximize();
                frame.minimize();
            },
            false, 40, 30, 1000, true, true },
        { "quit while closed to the tray", [](Frame& frame, HWND) { frame.hide(); }, false, 40, 30, 1000,
            false, false },
    };
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    auto file = std::filesystem::path(temp) / (L"marl-frame-state-" + std::to_wstring(GetCurrentProcessId()));
    desktop::WindowStateRecord start;
    start.width = 1000;
    start.height = 700;
    start.x = start.prev_x = 40;
    start.y = start.prev_y = 30;
    for (auto const& c : cases) {
        destroyed = false;
        open(start);
        c.act(*frame, window());
        EXPECT_EQ(destroyed, c.window_gone) << c.name;
        auto saved = frame->state();
        EXPECT_EQ(saved.maximized, c.maximized) << c.name;
        EXPECT_EQ(saved.visible, c.visible) << c.name;
        EXPECT_EQ(saved.width, c.width) << c.name;
        EXPECT_EQ(c.maximized ? saved.prev_x : saved.x, c.x) << c.name;
        EXPECT_EQ(c.maximized ? saved.prev_y : saved.y, c.y) << c.name;
        // Never the place the system parks a minimized window at.
        EXPECT_GT(saved.x, -10000) << c.name;
        frame.reset();

        ASSERT_FALSE(desktop::write_window_state(file, "main", saved).is_error()) << c.name;
        auto restored = desktop::read_window_state(file, "main");
        ASSERT_TRUE(restored) << c.name;
        open(restored);
        auto again = frame->state();
        EXPECT_EQ(frame->is_maximized(), c.maximized) << c.name;
        EXPECT_EQ(again.width, c.width) << c.name;
        EXPECT_EQ(c.maximized ? again.prev_x : again.x, c.x) << c.name;
        EXPECT_EQ(c.maximized ? again.prev_y : again.y, c.y) << c.name;
        frame.reset();
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Closing asks the page while it listens for the close, and destroys the window otherwise; the
// system's close (WM_CLOSE) is the same close.
TEST_F(FrameFixture, ClosesAsThePageDecides)
{
    open();
    frame->set_listening("marl://close-requested", true);
    frame->close();
    SendMessageW(window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(frame->alive());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(std::count(emitted.begin(), emitted.end(), "marl://close-requested null"), 2);

    // A new page has asked for nothing yet.
    frame->forget_listening();
    SendMessageW(window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame->alive());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(frame->handle(), nullptr);
}

TEST_F(FrameFixture, ShowLeavesAMinimizedWindowMinimized)
{
    open();
    frame->minimize();
    ASSERT_TRUE(IsIconic(window()));
    frame->show();
    frame->set_focus();
    EXPECT_TRUE(IsIconic(window()));
    frame->unminimize();
    EXPECT_FALSE(IsIconic(window()));

    frame->hide();
    EXPECT_FALSE(IsWindowVisible(window()));
    EXPECT_FALSE(frame->state().visible);
    frame->show();
    EXPECT_TRUE(IsWindowVisible(window()));
}

TEST(FrameDpi, TheProcessFollowsEachMonitorsDpi)
{
    auto aware = make_process_dpi_aware();
    ASSERT_FALSE(aware.is_error()) << aware.error().message;
    EXPECT_EQ(
        GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window)),
        DPI_AWARENESS_PER_MONITOR_AWARE);
    DestroyWindow(window);
}

// Moved to a monitor of another DPI, the window takes the place the system suggests, and its
// minimum is the configuration's at that DPI.
TEST_F(FrameFixture, FollowsTheDpiOfItsMonitor)
{
    open();
    MINMAXINFO limits {};
    SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, MulDiv(880, frame->dpi(), 96));
    EXPECT_EQ(limits.ptMinTrackSize.y, MulDiv(600, frame->dpi(), 96));

    // Each place keeps the window at 1000 × 700 logical pixels, and fits the virtual display.
    SetWindowPos(window(), nullptr, 0, 0, MulDiv(1000, frame->dpi(), 96), MulDiv(700, frame->dpi(), 96),
        SWP_NOMOVE | SWP_NOZORDER);
    struct Case {
        int dpi;
        RECT suggested;
    };
    std::vector<Case> cases {
        { 120, { 50, 40, 50 + 1250, 40 + 875 } },
        { 108, { 10, 20, 10 + 1125, 20 + 788 } },
        { 96, { 30, 30, 30 + 1000, 30 + 700 } },
    };
    for (auto const& c : cases) {
        emitted.clear();
        SendMessageW(
            window(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&c.suggested));
        RECT now {};
        GetWindowRect(window(), &now);
        EXPECT_EQ(now.left, c.suggested.left) << c.dpi;
        EXPECT_EQ(now.top, c.suggested.top) << c.dpi;
        EXPECT_EQ(now.right, c.suggested.right) << c.dpi;
        EXPECT_EQ(now.bottom, c.suggested.bottom) << c.dpi;
        EXPECT_EQ(frame->dpi(), c.dpi);
        SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, MulDiv(880, c.dpi, 96)) << c.dpi;
        EXPECT_EQ(limits.ptMinTrackSize.y, MulDiv(600, c.dpi, 96)) << c.dpi;
        // The page's size in logical pixels has not changed: it hears of none.
        EXPECT_TRUE(emitted.empty()) << c.dpi << ": " << (emitted.empty() ? "" : emitted.front());
        auto state = frame->state();
        EXPECT_EQ(state.width, static_cast<std::uint32_t>(c.suggested.right - c.suggested.left)) << c.dpi;
    }
}

// The page hears of a new size once, in logical pixels.
TEST_F(FrameFixture, TellsThePageItsNewSize)
{
    open();
    emitted.clear();
    SetWindowPos(window(), nullptr, 0, 0, scaled(1000), scaled(700), SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(window(), nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(pump_until([this] { return !emitted.empty(); }));
    EXPECT_EQ(emitted, std::vector<std::string> { R"(marl://resized {"width":1000,"height":700})" });
}

// The view that fills the window, as a recorder of what the frame tells it.
struct RecordingView final : FramedView {
    void set_bounds(FrameRect client) override { bounds.push_back(client); }
    void set_visible(bool visible) override { shown.push_back(visible); }
    void move_focus() override { ++focused; }

    std::vector<FrameRect> bounds;
    std::vector<bool> shown;
    int focused { 0 };
};

struct FramedViewFixture : FrameFixture {
    void open_holding()
    {
        open();
        frame->hold_view(view);
    }

    FrameRect client() const
    {
        RECT client {};
        GetClientRect(window(), &client);
        return { client.left, client.top, client.right, client.bottom };
    }

    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
};

// The page can be seen while the window is on the screen, and not while it is minimized or hidden
// to the tray, however it got there; the view hears of each change once.
TEST_F(FramedViewFixture, IsVisibleWhileTheWindowCanBeSeen)
{
    open_holding();
    ASSERT_EQ(view->shown, std::vector<bool> { true });
    struct Case {
        char const* name;
        std::function<void(Frame&)> act;
        bool visible;
    };
    std::vector<Case> cases {
        { "minimized", [](Frame& frame) { frame.minimize(); }, false },
        { "restored", [](Frame& frame) { frame.unminimize(); }, true },
        { "hidden to the tray", [](Frame& frame) { frame.hide(); }, false },
        { "shown from the tray", [](Frame& frame) { frame.show(); }, true },
        { "maximized", [](Frame& frame) { frame.toggle_maximize(); }, true },
        { "minimized from maximized", [](Frame& frame) { frame.minimize(); }, false },
        { "hidden while minimized", [](Frame& frame) { frame.hide(); }, false },
        // Shown again, it is still minimized.
        { "shown while minimized", [](Frame& frame) { frame.show(); }, false },
        { "restored to maximized", [](Frame& frame) { frame.unminimize(); }, true },
        { "restored from maximized", [](Frame& frame) { frame.toggle_maximize(); }, true },
    };
    std::vector<bool> told { true };
    for (auto const& c : cases) {
        c.act(*frame);
        if (told.back() != c.visible)
            told.push_back(c.visible);
        EXPECT_EQ(view->shown, told) << c.name;
        EXPECT_EQ(IsWindowVisible(window()) && !IsIconic(window()), c.visible) << c.name;
    }
}

// The system gives the keyboard to the window after an activation (Alt+Tab, a restore, a click
// on the taskbar), not to the view's own window inside it: the frame hands it on, while the page
// can be seen.
TEST_F(FramedViewFixture, HandsThePageTheKeyboardAfterEveryActivation)
{
    struct Case {
        char const* name;
        std::function<void(Frame&)> before;
        std::function<void(Frame&, HWND)> act;
        bool focused;
    };
    auto as_it_is = [](Frame&) {};
    auto minimized = [](Frame& frame) { frame.minimize(); };
    auto hidden = [](Frame& frame) { frame.hide(); };
    auto activate = [](WPARAM how) {
        return [how](Frame&, HWND window) { SendMessageW(window, WM_ACTIVATE, how, 0); };
    };
    auto set_focus_message = [](Frame&, HWND window) { SendMessageW(window, WM_SETFOCUS, 0, 0); };
    auto set_focus = [](Frame& frame, HWND) { frame.set_focus(); };
    std::vector<Case> cases {
        { "activated", as_it_is, activate(WA_ACTIVE), true },
        { "activated by a click", as_it_is, activate(WA_CLICKACTIVE), true },
        { "deactivated", as_it_is, activate(WA_INACTIVE), false },
        { "activated while minimized", minimized, activate(MAKEWPARAM(WA_ACTIVE, 1)), false },
        { "given the focus", as_it_is, set_focus_message, true },
        { "given the focus while hidden", hidden, set_focus_message, false },
        { "brought forward by the shell", as_it_is, set_focus, true },
        { "brought forward while minimized", minimized, set_focus, false },
        { "brought forward while hidden", hidden, set_focus, false },
        { "restored from minimized", minimized, [](Frame& frame, HWND) { frame.unminimize(); }, true },
    };
    for (auto const& c : cases) {
        view = std::make_shared<RecordingView>();
        open_holding();
        c.before(*frame);
        int before = view->focused;
        c.act(*frame, window());
        EXPECT_EQ(view->focused > before, c.focused) << c.name;
        frame.reset();
    }
}

// A view made after the window (or made again after its browser failed) starts as the window is:
// its size, whether it can be seen, and the keyboard if the window is active.
TEST_F(FramedViewFixture, AViewHeldLaterTakesTheWindowAsItIs)
{
    struct Case {
        char const* name;
        std::function<void(Frame&)> before;
        bool visible;
        bool focused;
    };
    std::vector<Case> cases {
        { "shown and active", [](Frame&) {}, true, true },
        { "minimized", [](Frame& frame) { frame.minimize(); }, false, false },
        { "hidden to the tray", [](Frame& frame) { frame.hide(); }, false, false },
    };
    for (auto const& c : cases) {
        open();
        c.before(*frame);
        if (c.focused) {
            SetActiveWindow(window());
            ASSERT_EQ(GetActiveWindow(), window()) << c.name;
        }
        view = std::make_shared<RecordingView>();
        frame->hold_view(view);
        EXPECT_EQ(view->shown, std::vector<bool> { c.visible }) << c.name;
        EXPECT_EQ(view->focused > 0, c.focused) << c.name;
        ASSERT_FALSE(view->bounds.empty()) << c.name;
        EXPECT_EQ(view->bounds.back(), client()) << c.name;
        frame.reset();
    }
}

TEST_F(FramedViewFixture, FillsTheClientAreaAsItChanges)
{
    open_holding();
    struct Case {
        char const* name;
        std::function<void(Frame&, HWND)> act;
    };
    std::vector<Case> cases {
        { "resized",
            [](Frame&, HWND window) {
                SetWindowPos(window, nullptr, 0, 0, scaled(1000), scaled(700), SWP_NOMOVE | SWP_NOZORDER);
            } },
        { "moved",
            [](Frame&, HWND window) {
                SetWindowPos(window, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            } },
        { "maximized", [](Frame& frame, HWND) { frame.toggle_maximize(); } },
        { "restored", [](Frame& frame, HWND) { frame.toggle_maximize(); } },
    };
    for (auto const& c : cases) {
        auto told = view->bounds.size();
        c.act(*frame, window());
        ASSERT_GT(view->bounds.size(), told) << c.name;
        EXPECT_EQ(view->bounds.back(), client()) << c.name;
    }
    // A view let go hears nothing more.
    frame->hold_view(nullptr);
    auto told = view->bounds.size();
    frame->minimize();
    SendMessageW(window(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(view->bounds.size(), told);
    EXPECT_EQ(view->shown, std::vector<bool> { true });
}

// Maximized, the window reaches past the work area by its frame, which is taken off; over an
// auto-hiding taskbar a sliver of its edge stays uncovered, so the pointer there brings it out.
TEST(FrameMaximized, LeavesTheEdgeAnAutoHidingTaskbarWaitsOn)
{
    FrameRect window { -8, -8, 1928, 1088 };
    struct Case {
        char const* name;
        ScreenEdges hidden;
        int gap;
        FrameRect client;
    };
    std::vector<Case> cases {
        { "no hidden taskbar", {}, 1, { 0, 0, 1920, 1080 } },
        { "at the bottom", { false, false, false, true }, 1, { 0, 0, 1920, 1079 } },
        { "at the top", { false, true, false, false }, 1, { 0, 1, 1920, 1080 } },
        { "on the left", { true, false, false, false }, 1, { 1, 0, 1920, 1080 } },
        { "on the right, at a high DPI", { false, false, true, false }, 2, { 0, 0, 1918, 1080 } },
        { "on two edges", { true, false, false, true }, 1, { 1, 0, 1920, 1079 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(maximized_client_area(window, 8, 8, c.hidden, c.gap), c.client) << c.name;
}

// Calls from another thread are carried to the window's own.
TEST_F(FrameFixture, CarriesCallsFromOtherThreadsToItsOwn)
{
    open();
    std::thread([this] { frame->hide(); }).join();
    ASSERT_TRUE(pump_until([this] { return !IsWindowVisible(window()); }));
    std::thread([this] { frame->destroy(); }).join();
    ASSERT_TRUE(pump_until([this] { return destroyed; }));
    EXPECT_FALSE(frame->alive());
}

}
}
