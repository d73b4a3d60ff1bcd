#pragma once

#include <shell/Application.h>
#include <shell/Plugins.h>
#include <shell/RunState.h>
#include <shell/Shell.h>
#include <shell/win32/Tray.h>
#include <shell/win32/UiThread.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marl::shell {

// The application on Win32: the facilities the program registered, the tray, and the message
// loop on the main thread. Made and run by run_shell on the main thread.
//
// The window "main" with its page is the web view's (WebView2), which this shell does not hold
// yet: create_window() is where it goes, and until then start-up stops there, as it does on a
// machine without the WebView2 runtime.
class Win32Shell final : public Application, public std::enable_shared_from_this<Win32Shell> {
public:
    Win32Shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);
    ~Win32Shell() override;

    // Runs the application to its end and answers the exit code.
    int run();

    // AppHandle: callable from any thread.
    void emit(std::string_view name, std::string payload) override;
    void run_on_main_thread(std::function<void()> work) override;
    AppWindow* find_window(std::string_view label) override;
    TrayIcon* find_tray_icon(std::string_view id) override;
    void show_notification(std::string title, std::string body) override;
    void open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done) override;
    void exit(int code) override;
    void restart() override;

    // Application: main thread.
    std::span<unsigned char const> default_window_icon() const override;
    ErrorOr<void> register_updater() override;
    ErrorOr<void> add_tray_icon(TrayOptions options) override;

private:
    void serve_later_launches();
    ErrorOr<void> create_window();
    void start();
    void finish();

    ShellBuilder m_builder;
    AppContext m_context;
    Plugins m_plugins;
    // Made on the main thread when the run starts.
    std::optional<UiThread> m_ui;

    RunState m_run;
};

}
