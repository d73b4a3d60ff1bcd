#pragma once

#include <shell/NativeShell.h>
#include <shell/win32/BrowserPage.h>
#include <shell/win32/Frame.h>
#include <shell/win32/SessionEnd.h>
#include <shell/win32/WebView.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace marl::shell {

// The application on Win32: the tray, the window "main" (a frame holding the WebView2 view on
// the application's origin, with its bridge) and the message loop on the main thread. Made and
// run by run_shell on the main thread.
//
// A machine without the WebView2 runtime gets a message box saying so, with the address of the
// runtime's installer; the page is then served on 127.0.0.1 and opened in the default browser,
// and the tray icon is the program's handle (BrowserPage).
class Win32Shell final : public NativeShell {
public:
    Win32Shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);
    ~Win32Shell() override;

    // The frame while it lives (both for the runner and for the page's updater).
    NativeWindow prompt_owner() const override;

private:
    ErrorOr<void> open_impl() override;
    ErrorOr<void> watch_impl() override;
    void loop_impl(std::function<void()> start) override;
    void quit_impl(int code) override;
    ErrorOr<void> create_window_impl() override;
    // The page's server starts once the tray and the updater are there.
    ErrorOr<void> after_setup_impl() override;
    void abandon_start_impl() override;
    void evaluate_impl(std::string const& script) override;
    bool forward_event_impl(std::string_view name, std::string const& payload) override;
    ErrorOr<std::unique_ptr<NativeTray>> create_tray_impl(TrayOptions options) override;
    void open_file_dialog_impl(FileFilter filter, std::function<void(FileDialogAnswer)> done) override;
    AppWindow* main_window_impl() override;
    void close_impl() override;

    // The runtime or its loader is missing, or could not make the view: the user is told
    // `told`, and the page goes to the browser once the set-up has run.
    void tell_runtime_missing(Error const& why, std::string const& told);
    ErrorOr<void> open_in_browser();
    // Main thread: the frame and its view go.
    void drop_frame();
    // The session ends: the run ends here, as a quit would, before the system ends the process.
    void end_session();

    std::unique_ptr<SessionEnd> m_session;

    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<WebView> m_view;
    // The page's shell while the page is in the browser; its events go there.
    std::atomic<std::shared_ptr<HeadlessShell>> m_headless;
    std::unique_ptr<BrowserPage> m_browser;
    bool m_browser_wanted { false };
    // The window "main" for other threads: the frame while it lives, or the browser's page.
    std::atomic<AppWindow*> m_main { nullptr };
    // The frame's handle, for other threads.
    std::atomic<NativeWindow> m_frame_handle { 0 };
};

}
