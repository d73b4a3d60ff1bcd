#pragma once

#include <desktop/Updater.h>
#include <shell/Application.h>
#include <shell/Bridge.h>
#include <shell/PageShell.h>
#include <shell/Plugins.h>
#include <shell/RunState.h>
#include <shell/Shell.h>
#include <shell/gtk/MainWindow.h>
#include <shell/gtk/Tray.h>
#include <shell/gtk/UiThread.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace marl::shell {

// The application on GTK: the main window with its page, the tray, the facilities the program
// registered, and the event loop. Made and run by run_shell on the main thread.
class GtkShell final : public Application,
                       public ShellOperations,
                       public PageShell,
                       public std::enable_shared_from_this<GtkShell> {
public:
    GtkShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);
    ~GtkShell() override;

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

    // ShellOperations: main thread, from the bridge.
    void run_operation(
        std::string_view operation, json::Object const& args, commands::Resolver reply) override;

    // PageShell: main thread.
    PageWindow* page_window() override;
    void set_listening(std::string_view event, bool listening) override;
    std::shared_ptr<desktop::Updater> updater() override;
    ErrorOr<void> open_address(std::string const& address) override;
    // Gives the single-instance guard up and starts the program again with this run's
    // arguments; should that fail, this run takes the guard back.
    ErrorOr<void> start_again() override;
    std::string version() const override;

private:
    void serve_later_launches();
    ErrorOr<void> create_window();
    void start();
    void finish();

    ShellBuilder m_builder;
    AppContext m_context;
    Plugins m_plugins;
    UiThread m_ui;

    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<MainWindow> m_window;
    // Read from any thread; set once on the main thread.
    std::atomic<MainWindow*> m_window_ptr { nullptr };

    RunState m_run;
};

}
