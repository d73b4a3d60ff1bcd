#pragma once

#include <commands/Resolver.h>
#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/AppContext.h>
#include <shell/Application.h>
#include <shell/Bridge.h>
#include <shell/PageShell.h>
#include <shell/Plugins.h>
#include <shell/RunState.h>
#include <shell/Shell.h>
#include <shell/ShellWindow.h>
#include <shell/UiThread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marl::shell {

// The application with a native window: what every platform's shell shares (the builder, the
// context, the plug-ins, the run state, the bridge, the UI thread and the handle's rules), written
// once. The public calls are not virtual; each platform writes only the protected `*_impl` calls,
// for what it does its own way: the window, the loop, quitting and the native dialogs.
class NativeShell : public Application, public PageShell, public std::enable_shared_from_this<NativeShell> {
public:
    ~NativeShell() override;

    // Main thread. Runs the application to its end and answers the exit code: opens what the
    // loop needs, initialises the plug-ins (a second launch ends there with 0), watches for a
    // polite end, then runs the loop, which creates the window and calls the set-up hook first.
    int run();

    // AppHandle: any thread.
    void emit(std::string_view name, std::string payload) final;
    void run_on_main_thread(std::function<void()> work) final;
    AppWindow* find_window(std::string_view label) final;
    TrayIcon* find_tray_icon(std::string_view id) final;
    void show_notification(std::string title, std::string body) final;
    void open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done) final;
    void exit(int code) final;
    void restart() final;

    // Application: main thread.
    std::span<unsigned char const> default_window_icon() const final;
    ErrorOr<void> register_updater() final;
    ErrorOr<void> add_tray_icon(TrayOptions options) final;

    // PageShell: main thread.
    PageWindow* page_window() final;
    void set_listening(std::string_view event, bool listening) final;
    std::shared_ptr<desktop::Updater> updater() final;
    ErrorOr<void> open_address(std::string const& address) final;
    // Gives the single-instance guard up and starts the program again with this run's
    // arguments; should that fail, this run takes the guard back. Any thread: carried to the
    // main thread.
    void restart(commands::Resolver reply) final;
    std::string version() const final;

protected:
    NativeShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);

    // Before the plug-ins and the UI thread's hand-off: what the loop needs (the display). Fails
    // with the reason the run cannot start.
    virtual ErrorOr<void> open_impl() = 0;
    // Once the plug-ins run, before the loop: a polite end the system asks for becomes exit(0).
    virtual ErrorOr<void> watch_impl() = 0;
    // Runs the loop, which runs the UI thread's posted work, until quit_impl ends it; `start`
    // runs first, once the loop runs.
    virtual void loop_impl(std::function<void()> start) = 0;
    // Any thread: ends the loop soon; asked again before it has, nothing more.
    virtual void quit_impl(int code) = 0;
    // Main thread: the window and what it holds, then hold_window().
    virtual ErrorOr<void> create_window_impl() = 0;
    // Main thread, after the set-up hook: what comes once the tray and the updater are there.
    virtual ErrorOr<void> after_setup_impl() { return {}; }
    // Main thread: the start failed. Nothing of it stays in sight, and the loop ends.
    virtual void abandon_start_impl() = 0;
    // Main thread: hands an event's script to the window's page, if there is one.
    virtual void evaluate_impl(std::string const& script) = 0;
    // An event whose page is elsewhere (in the browser) goes there: true when it did.
    virtual bool forward_event_impl(std::string_view name, std::string const& payload);
    virtual ErrorOr<std::unique_ptr<NativeTray>> create_tray_impl(TrayOptions options) = 0;
    // Any thread, with the dialogs' plug-in running. Calls `done` exactly once.
    virtual void open_file_dialog_impl(FileFilter filter, std::function<void(FileDialogAnswer)> done) = 0;
    // The window "main" for any thread: by default the page's window while it lives.
    virtual AppWindow* main_window_impl();
    // Main thread, once the loop has ended (or a second launch ends before it): lets go of
    // what open_impl, watch_impl and the window made. Work still posted is dropped after it.
    virtual void close_impl() = 0;

    // The loop's thread, from the start of the run on: work posted through it runs in the
    // order posted, and is dropped once the run has ended.
    UiThread const& ui() const { return *m_ui; }
    // Main thread: the window the page's operations and the saved state are of (none lets it go).
    void hold_window(ShellWindow* window);
    // Any thread: the held window while it lives.
    ShellWindow* live_window() const;
    // Main thread: the bridge for the page on `origin`.
    void make_bridge(std::string origin);
    // Main thread: a call from the page at `page_address`, answered through the bridge.
    void handle_call(std::string const& page_address, std::string const& message, commands::Resolver reply);
    // Main thread: a user's click on a link away from the application. The page cannot tell;
    // a refused or failed opening ends here.
    void open_externally(std::string const& address);
    // Main thread: the end of the run: the window's state saved, the platform's side and the
    // guard let go. Once the loop has ended, or while the session ends.
    void finish();

    ShellBuilder const& builder() const { return m_builder; }
    AppContext const& context() const { return m_context; }
    Plugins& plugins() { return m_plugins; }
    RunState& run_state() { return m_run; }

private:
    void serve_later_launches();
    void start();
    // The platform's side, then the UI thread's queue.
    void close();

    ShellBuilder m_builder;
    AppContext m_context;
    Plugins m_plugins;
    // Made on the main thread once open_impl has opened the display.
    std::optional<UiThread> m_ui;
    std::unique_ptr<Bridge> m_bridge;
    // Read from any thread; set on the main thread.
    std::atomic<ShellWindow*> m_window { nullptr };
    RunState m_run;
};

}
