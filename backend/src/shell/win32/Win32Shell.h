#pragma once

#include <shell/Application.h>
#include <shell/Bridge.h>
#include <shell/PageShell.h>
#include <shell/Plugins.h>
#include <shell/RunState.h>
#include <shell/Shell.h>
#include <shell/win32/BrowserPage.h>
#include <shell/win32/Frame.h>
#include <shell/win32/SessionEnd.h>
#include <shell/win32/Tray.h>
#include <shell/win32/UiThread.h>
#include <shell/win32/WebView.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marl::shell {

// The application on Win32: the facilities the program registered, the tray, the window "main"
// (a frame holding the WebView2 view on the application's origin, with its bridge) and the
// message loop on the main thread. Made and run by run_shell on the main thread.
//
// A machine without the WebView2 runtime gets a message box saying so, with the address of the
// runtime's installer; the page is then served on 127.0.0.1 and opened in the default browser,
// and the tray icon is the program's handle (BrowserPage).
class Win32Shell final : public Application,
                         public ShellOperations,
                         public PageShell,
                         public std::enable_shared_from_this<Win32Shell> {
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
    // The frame while it lives (both for the runner and for the page's updater).
    NativeWindow prompt_owner() const override;

    // Application: main thread.
    std::span<unsigned char const> default_window_icon() const override;
    ErrorOr<void> register_updater() override;
    ErrorOr<void> add_tray_icon(TrayOptions options) override;

    // ShellOperations: main thread, from the page's bridge.
    void run_operation(
        std::string_view operation, json::Object const& args, commands::Resolver reply) override;

    // PageShell.
    PageWindow* page_window() override;
    void set_listening(std::string_view event, bool listening) override;
    std::shared_ptr<desktop::Updater> updater() override;
    ErrorOr<void> open_address(std::string const& address) override;
    ErrorOr<void> start_again() override;
    std::string version() const override;

private:
    void serve_later_launches();
    ErrorOr<void> create_window();
    // The runtime or its loader is missing, or could not make the view: the user is told
    // `told`, and the page goes to the browser once the set-up has run.
    void tell_runtime_missing(Error const& why, std::string const& told);
    ErrorOr<void> open_in_browser();
    void start();
    void finish();
    // The session ends: the run ends here, as a quit would, before the system ends the process.
    void end_session();

    ShellBuilder m_builder;
    AppContext m_context;
    Plugins m_plugins;
    // Made on the main thread when the run starts.
    std::optional<UiThread> m_ui;
    std::unique_ptr<SessionEnd> m_session;

    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<WebView> m_view;
    // The page's shell while the page is in the browser; its events go there.
    std::atomic<std::shared_ptr<HeadlessShell>> m_headless;
    std::unique_ptr<BrowserPage> m_browser;
    bool m_browser_wanted { false };
    // The window "main" for other threads: the frame while it lives, or the browser's page.
    std::atomic<AppWindow*> m_main { nullptr };
    std::atomic<Frame*> m_frame_ptr { nullptr };
    // The frame's handle, for other threads.
    std::atomic<NativeWindow> m_frame_handle { 0 };

    RunState m_run;
};

}
