#include <shell/win32/Tray.h>

#include <desktop/Notifications.h>
#include <platform/NotifyIconWindows.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace marl::shell {
namespace {

class FakeApplication final : public Application {
public:
    void emit(std::string_view, std::string) override { }
    void run_on_main_thread(std::function<void()> work) override { work(); }
    AppWindow* find_window(std::string_view) override { return nullptr; }
    TrayIcon* find_tray_icon(std::string_view) override { return nullptr; }
    void show_notification(std::string, std::string) override { }
    void open_file_dialog(FileFilter, std::function<void(FileDialogAnswer)> done) override
    {
        done(std::nullopt);
    }
    void exit(int) override { }
    void restart() override { }
    std::span<unsigned char const> default_window_icon() const override { return {}; }
    ErrorOr<void> register_updater() override { return {}; }
    ErrorOr<void> add_tray_icon(TrayOptions) override { return {}; }
};

struct TrayFixture : ::testing::Test {
    TrayFixture()
        : ui(UiThread::create().release_value())
    {
    }
    ~TrayFixture() override { ui.close(); }

    std::unique_ptr<Tray> make_tray()
    {
        TrayOptions options;
        options.id = "marl-tray";
        options.tooltip = "Marl";
        options.menu = { { "show", "Show Marl", true }, { "quit", "Quit", true } };
        options.on_icon_event = [this](Application&, TrayEvent const& event) { events.push_back(event); };
        auto tray = Tray::create(std::move(options), app, ui);
        if (tray.is_error())
            ADD_FAILURE() << tray.error().message;
        return tray.is_error() ? nullptr : tray.release_value();
    }

    UiThread ui;
    FakeApplication app;
    std::vector<TrayEvent> events;
};

bool same(TrayEvent const& a, TrayEvent const& b)
{
    return a.kind == b.kind && a.button == b.button && a.state == b.state;
}

// The notification area's messages, as it sends them to the icon's window (NOTIFYICON_VERSION_4:
// the event in the low word, the icon's id in the high word), reach the icon event handler.
TEST_F(TrayFixture, HandsTheNotificationAreasMessagesToTheIconHandler)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    HWND window = platform::find_notify_icon_window();
    ASSERT_NE(window, nullptr);

    struct Case {
        UINT message;
        std::optional<TrayEvent> event;
    };
    using Kind = TrayEventKind;
    std::vector<Case> cases {
        { WM_LBUTTONDOWN, TrayEvent { Kind::Click, MouseButton::Left, ButtonState::Down } },
        { WM_LBUTTONUP, TrayEvent { Kind::Click, MouseButton::Left, ButtonState::Up } },
        { WM_LBUTTONDBLCLK, TrayEvent { Kind::DoubleClick, MouseButton::Left, ButtonState::Down } },
        { WM_RBUTTONDOWN, TrayEvent { Kind::Click, MouseButton::Right, ButtonState::Down } },
        { WM_RBUTTONUP, TrayEvent { Kind::Click, MouseButton::Right, ButtonState::Up } },
        { WM_MBUTTONUP, TrayEvent { Kind::Click, MouseButton::Middle, ButtonState::Up } },
        { WM_MOUSEMOVE, TrayEvent { Kind::Move, MouseButton::Left, ButtonState::Up } },
        { NIN_POPUPOPEN, TrayEvent { Kind::Enter, MouseButton::Left, ButtonState::Up } },
        { NIN_POPUPCLOSE, TrayEvent { Kind::Leave, MouseButton::Left, ButtonState::Up } },
        // The same click again, as the notification area reports it after WM_LBUTTONUP.
        { NIN_SELECT, std::nullopt },
    };
    for (auto const& c : cases) {
        events.clear();
        SendMessageW(window, TRAY_ICON_MESSAGE, 0, MAKELPARAM(c.message, platform::NOTIFY_ICON_ID));
        if (c.event) {
            ASSERT_EQ(events.size(), 1u) << c.message;
            EXPECT_TRUE(same(events[0], *c.event)) << c.message;
        } else {
            EXPECT_TRUE(events.empty()) << c.message;
        }
    }
}

// The tooltip starts as given; a change from another thread (the update count's) is carried to
// the icon's own thread.
TEST_F(TrayFixture, CarriesTooltipChangesToItsThread)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip(), L"Marl");
    std::thread([&] { tray->set_tooltip("Marl - 3 updates available"); }).join();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tray->tooltip() != L"Marl - 3 updates available" && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_EQ(tray->tooltip(), L"Marl - 3 updates available");
}

// The notifier finds the icon's window of this process while the tray lives, and none after.
TEST_F(TrayFixture, LeavesNoWindowForBalloonsOnceGone)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    HWND window = platform::find_notify_icon_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    tray.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(platform::find_notify_icon_window(), nullptr);
}

// The texts of the balloons the notification area shows: Wine's shows each as a tooltip window
// of its own process (explorer.exe), whose text is the balloon's.
BOOL CALLBACK add_balloon(HWND window, LPARAM data)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (std::wstring(name) == L"tooltips_class32" && process != GetCurrentProcessId()
        && IsWindowVisible(window)) {
        wchar_t text[512] = {};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(
            window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
        reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
    }
    return TRUE;
}

std::vector<std::wstring> shown_balloons()
{
    std::vector<std::wstring> texts;
    EnumWindows(add_balloon, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// A notification is the tray icon's balloon; one without a body shows its title as the text,
// since an empty text would take the balloon down.
TEST_F(TrayFixture, ShowsNotificationsAsTheIconsBalloons)
{
    struct Case {
        char const* title;
        char const* body;
        std::wstring shown;
    };
    std::vector<Case> cases {
        { "Updates", "3 apps can be upgraded", L"3 apps can be upgraded" },
        { "Marl is up to date", "", L"Marl is up to date" },
    };
    for (auto const& c : cases) {
        auto tray = make_tray();
        ASSERT_TRUE(tray);
        auto notifier = desktop::Notifier::create("Marl");
        notifier->show(c.title, c.body);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            auto texts = shown_balloons();
            shown = std::find(texts.begin(), texts.end(), c.shown) != texts.end();
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown) << c.title;
        notifier.reset();
        tray.reset();
    }
}

// The menu opens on the right button (the notification area's WM_CONTEXTMENU) and answers the
// chosen item's id; a menu closed without a choice answers nothing. The keys go to the menu's
// owner, as the user's would.
TEST_F(TrayFixture, OpensItsTwoItemMenuAndAnswersTheChoice)
{
    std::vector<std::string> chosen;
    TrayOptions options;
    options.id = "marl-tray";
    options.tooltip = "Marl";
    options.menu = { { "show", "Show Marl", true }, { "quit", "Quit", true } };
    options.on_menu_event = [&](Application&, std::string_view id) { chosen.emplace_back(id); };
    options.on_icon_event = [this](Application&, TrayEvent const& event) { events.push_back(event); };
    auto tray = Tray::create(std::move(options), app, ui);
    ASSERT_FALSE(tray.is_error()) << tray.error().message;
    HWND window = platform::find_notify_icon_window();
    ASSERT_NE(window, nullptr);

    struct Case {
        std::vector<WPARAM> keys;
        std::vector<std::string> chosen;
    };
    std::vector<Case> cases {
        { { VK_DOWN, VK_RETURN }, { "show" } },
        { { VK_DOWN, VK_DOWN, VK_RETURN }, { "quit" } },
        { { VK_ESCAPE }, {} },
    };
    for (auto const& c : cases) {
        chosen.clear();
        // The menu runs its own loop on this thread until it closes; the keys come once it shows.
        std::thread keys([&] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            HWND menu = nullptr;
            while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) {
                if (std::chrono::steady_clock::now() > deadline)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (WPARAM key : c.keys)
                PostMessageW(window, WM_KEYDOWN, key, 0);
        });
        SendMessageW(window, TRAY_ICON_MESSAGE, MAKEWPARAM(10, 10),
            MAKELPARAM(WM_CONTEXTMENU, platform::NOTIFY_ICON_ID));
        keys.join();
        EXPECT_EQ(chosen, c.chosen) << c.keys.size();
    }
}

TEST(NotifyIconText, IsCutToItsFieldWithoutSplittingACharacter)
{
    struct Case {
        std::string text;
        std::u16string field;
    };
    std::vector<Case> cases {
        { "Marl", u"Marl" },
        { "", u"" },
        { "Marl - 3 updates", u"Marl - " },
        // The field holds eight units: eight letters would leave no room for the terminator.
        { "abcdefgh", u"abcdefg" },
        // U+1F600 is two units; its first half would be the seventh, so both go.
        { "abcdef\xF0\x9F\x98\x80", u"abcdef" },
        { "abcde\xF0\x9F\x98\x80", u"abcde\U0001F600" },
        { "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9" },
        // Ill-formed UTF-8 is not guessed at.
        { "ab\xFF", u"" },
    };
    for (auto const& c : cases) {
        wchar_t field[8];
        std::fill(std::begin(field), std::end(field), L'x');
        platform::copy_to_field(c.text, field);
        std::u16string got(reinterpret_cast<char16_t const*>(field));
        EXPECT_EQ(got, c.field) << c.text;
    }
}

TEST(TrayMenuText, DoublesAmpersandsSoNoneBecomesAMnemonic)
{
    EXPECT_EQ(menu_text("Show Marl"), L"Show Marl");
    EXPECT_EQ(menu_text("Tom & Jerry && co"), L"Tom && Jerry &&&& co");
}

}
}
