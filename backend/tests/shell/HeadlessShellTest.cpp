#include <shell/loopback/HeadlessShell.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using marl::AppHandle;
using marl::AppWindow;
using marl::FileDialogAnswer;
using marl::FileFilter;
using marl::TrayIcon;
using marl::shell::HeadlessOptions;
using marl::shell::HeadlessShell;

// The native shell beside a page in the browser, writing down what it was asked.
class FakeDesktop final : public AppHandle {
public:
    class Tray final : public TrayIcon {
    public:
        void set_tooltip(std::string) override { }
    };

    void emit(std::string_view, std::string) override { }
    void run_on_main_thread(std::function<void()> work) override { work(); }
    AppWindow* find_window(std::string_view) override { return nullptr; }
    TrayIcon* find_tray_icon(std::string_view id) override
    {
        asked.push_back("tray " + std::string(id));
        return &tray;
    }
    void show_notification(std::string title, std::string body) override
    {
        asked.push_back("notify " + title + " " + body);
    }
    void open_file_dialog(FileFilter, std::function<void(FileDialogAnswer)> done) override
    {
        asked.push_back("dialog");
        done(std::string("C:\\setup.exe"));
    }
    void exit(int code) override { asked.push_back("exit " + std::to_string(code)); }
    void restart() override { asked.push_back("restart"); }

    Tray tray;
    std::vector<std::string> asked;
};

struct BesideADesktop : ::testing::Test {
    HeadlessOptions options()
    {
        return { "1.2.3", nullptr, desktop, [this](std::string const& address) -> marl::ErrorOr<void> {
                    opened.push_back(address);
                    if (address.find("fails") != std::string::npos)
                        return marl::Error::from_string("no browser");
                    return {};
                } };
    }

    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::vector<std::string> opened;
};

// The page in the browser uses the desktop's tray, balloons, dialogs and browser, and its quit
// and restart end the desktop's run; the record is kept all the same.
TEST_F(BesideADesktop, TheDesktopsFacilitiesAreUsed)
{
    HeadlessShell shell(options());
    EXPECT_EQ(shell.find_tray_icon("marl-tray"), &desktop->tray);
    shell.show_notification("Done", "Firefox installed");
    FileDialogAnswer picked;
    shell.open_file_dialog(
        { "Installer", { "exe", "msi" } }, [&](FileDialogAnswer answer) { picked = answer; });
    EXPECT_EQ(picked, std::string("C:\\setup.exe"));
    EXPECT_FALSE(shell.open_address("https://example.org/").is_error());
    EXPECT_TRUE(shell.open_address("https://example.org/fails").is_error());
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.org/", "https://example.org/fails" }));
    shell.restart();
    // Destroying the page's window ends the run, the desktop's too.
    shell.find_window("main")->destroy();
    EXPECT_EQ(shell.wait_for_exit(std::chrono::milliseconds(0)), 0);

    EXPECT_EQ(desktop->asked,
        (std::vector<std::string> {
            "tray marl-tray", "notify Done Firefox installed", "dialog", "restart", "exit 0" }));
    EXPECT_NE(shell.state_json().find("Firefox installed"), std::string::npos) << shell.state_json();
}

// The page's restart is the desktop's, which ends its run only once the program has started again:
// this desktop's restart fails, and nothing ends.
TEST_F(BesideADesktop, APageRestartEndsNothingItself)
{
    HeadlessShell shell(options());
    std::optional<marl::commands::Answer> answered;
    shell.restart(
        marl::commands::Resolver([&](marl::commands::Answer answer) { answered = std::move(answer); }));
    EXPECT_EQ(answered, (marl::commands::Answer { true, "null" }));
    EXPECT_EQ(shell.wait_for_exit(std::chrono::milliseconds(0)), std::nullopt);
    EXPECT_EQ(desktop->asked, (std::vector<std::string> { "restart" }));
}

// The page's operations run for the desktop, which decides whether its run may end; without one
// they are counted where they run.
TEST_F(BesideADesktop, OperationsAreCountedWhereTheRunDecides)
{
    HeadlessShell shell(options());
    {
        auto running = shell.running_operations().begin();
        EXPECT_TRUE(desktop->running_operations().any());
    }
    EXPECT_FALSE(desktop->running_operations().any());

    HeadlessShell alone({ "1.2.3", nullptr, {}, {} });
    auto running = alone.running_operations().begin();
    EXPECT_TRUE(alone.running_operations().any());
    EXPECT_FALSE(desktop->running_operations().any());
}

// Once the desktop is gone, only the record is left.
TEST_F(BesideADesktop, AGoneDesktopLeavesTheRecord)
{
    HeadlessShell shell(options());
    desktop.reset();
    ASSERT_NE(shell.find_tray_icon("marl-tray"), nullptr);
    shell.find_tray_icon("marl-tray")->set_tooltip("Marl - 1 update available");
    shell.show_notification("Done", "Firefox installed");
    shell.exit(4);
    EXPECT_EQ(shell.wait_for_exit(std::chrono::milliseconds(0)), 4);
    auto state = shell.state_json();
    EXPECT_NE(state.find("Marl - 1 update available"), std::string::npos) << state;
    EXPECT_NE(state.find("Firefox installed"), std::string::npos) << state;
}

}
