#include <shell/win32/Tray.h>

#include <platform/NotifyIconWindows.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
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
    void open_file_dialog(FileFilter, std::function<void(FileDialogAnswer)> done) override { done(std::nullopt); }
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
