#pragma once

#include <commands/Resolver.h>
#include <core/AppHandle.h>
#include <core/Error.h>
#include <desktop/WindowState.h>
#include <shell/AppContext.h>
#include <shell/PageShell.h>
#include <shell/ShellWindow.h>
#include <shell/UiThread.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct _GtkWindow;

namespace marl::shell {

struct MainWindowOptions {
    WindowConfig config;
    // The saved state to open with; none opens as on a first start (placed by the system).
    std::optional<desktop::WindowStateRecord> restore;
    // Where the page's browser storage lives, and the web view's caches.
    std::filesystem::path data_folder;
    std::filesystem::path cache_folder;
    AssetProvider assets;
    // PNG bytes; empty sets no icon.
    std::span<unsigned char const> icon;
    // Installed into the page before any of its scripts runs.
    std::string user_script;
};

// What the window hands back to the shell, always on the main thread.
struct MainWindowEvents {
    // A call from the page: the page's address (as the view reports it), the message text, and the
    // resolver that answers it.
    std::function<void(std::string page_address, std::string message, commands::Resolver reply)> on_call;
    // An event for every window.
    std::function<void(std::string_view name, std::string payload)> emit;
    // A user's click on a link away from the application, which the view itself refuses.
    std::function<void(std::string const& address)> open_externally;
    std::function<void()> on_destroyed;
};

// The one GTK window with its web view on the application's own origin.
class MainWindow final : public ShellWindow {
public:
    // Main thread. Fails when the window or its web view cannot be made.
    static ErrorOr<std::unique_ptr<MainWindow>> create(
        MainWindowOptions options, MainWindowEvents events, UiThread ui);
    ~MainWindow() override;

    // Any thread: carried to the main thread; nothing once the window is destroyed.
    void show() override;
    void unminimize() override;
    void set_focus() override;
    void hide() override;
    void minimize() override;
    void toggle_maximize() override;
    // While the page listens for "marl://close-requested" it hears of the close and decides;
    // otherwise the window is destroyed.
    void close() override;
    void destroy() override;

    // Any thread.
    bool alive() const override;

    // Main thread only.
    bool is_maximized() const override;
    ErrorOr<void> start_dragging() override;
    ErrorOr<void> start_resize_dragging(ResizeDirection direction) override;
    void set_listening(std::string_view event, bool listening) override;
    void evaluate(std::string const& script);
    desktop::WindowStateRecord state() const override;
    _GtkWindow* gtk_window() const;

private:
    struct Impl;
    explicit MainWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
