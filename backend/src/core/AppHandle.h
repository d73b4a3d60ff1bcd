#pragma once

#include <core/EventSink.h>
#include <core/RunningOperations.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl {

// A window of the application, as the commands and the tray see it. Every call is carried
// to the main thread by the shell; calls made on the main thread run at once.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    virtual void show() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    // Asks the page: it decides whether closing hides the window or destroys it.
    virtual void close() = 0;
    virtual void destroy() = 0;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    virtual void set_tooltip(std::string tooltip) = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The chosen file as the platform gives it: the path's raw bytes, which need not be text.
using FileDialogAnswer = std::optional<std::string>;

// The application handle: what a command may ask of the desktop shell. The native window and
// the headless loopback transport each implement it.
class AppHandle : public EventSink {
public:
    // Hands `work` to the main thread and returns at once; it runs there soon, in the order
    // handed (at once when called on the main thread). Dropped, unrun, once the main loop has
    // ended. A caller that needs to know when it ran says so from inside `work`.
    virtual void run_on_main_thread(std::function<void()> work) = 0;

    // Null when there is no such window or tray icon. The pointers stay valid while the
    // handle lives.
    virtual AppWindow* find_window(std::string_view label) = 0;
    virtual TrayIcon* find_tray_icon(std::string_view id) = 0;

    // Best-effort: a notification that cannot be shown is dropped.
    virtual void show_notification(std::string title, std::string body) = 0;

    // Opens an open-file dialog with one filter and calls `done` once with the answer
    // (none when cancelled). `done` may run on any thread.
    virtual void open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done) = 0;

    virtual void exit(int code) = 0;
    virtual void restart() = 0;

    // The operations in progress; the handle outlives each of them. A handle that serves beside
    // another (the page in the browser beside the native shell) counts them there.
    virtual RunningOperations& running_operations() { return m_running_operations; }

private:
    RunningOperations m_running_operations;
};

}
