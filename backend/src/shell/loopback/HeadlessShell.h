#pragma once

#include <core/AppHandle.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marl::shell {

// One event as it was sent: its name and its compact JSON payload.
struct SentEvent {
    std::string name;
    std::string payload;
};

// A listener's queue of events; one per open event stream.
class EventQueue {
public:
    void push(SentEvent event);
    // Waits up to `timeout` for the next event; none on time-out or once closed.
    std::optional<SentEvent> pop(std::chrono::milliseconds timeout);
    void close();
    bool closed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<SentEvent> m_events;
    bool m_closed { false };
};

struct WindowState {
    bool visible { true };
    bool minimized { false };
    bool maximized { false };
    bool focused { true };
};

struct Notification {
    std::string title;
    std::string body;
};

// The application handle without a display: it keeps a record of everything the commands
// asked for (tooltip, notifications, window state, opened addresses, exit code), and a file
// dialog answers what was queued for it, else cancel.
class HeadlessShell final : public AppHandle {
public:
    HeadlessShell();
    ~HeadlessShell() override;

    void emit(std::string_view name, std::string payload) override;
    void run_on_main_thread(std::function<void()> work) override;
    AppWindow* find_window(std::string_view label) override;
    TrayIcon* find_tray_icon(std::string_view id) override;
    void show_notification(std::string title, std::string body) override;
    void open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done) override;
    void exit(int code) override;
    void restart() override;

    // Every open event stream counts as a window.
    std::shared_ptr<EventQueue> subscribe();
    void unsubscribe(std::shared_ptr<EventQueue> const& queue);
    std::size_t listener_count() const;

    void queue_dialog_answer(FileDialogAnswer answer);
    void record_opened(std::string address);

    // The record as one compact JSON object.
    std::string state_json() const;

    // Waits until exit() was asked for, or `timeout` passes; answers the exit code if any.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void request_exit(int code) { exit(code); }

private:
    class Window;
    class Tray;

    mutable std::mutex m_mutex;
    std::condition_variable m_exit_requested;
    std::vector<std::shared_ptr<EventQueue>> m_listeners;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Tray> m_tray;
    WindowState m_window_state;
    // The tray icon starts with the product name as its tooltip.
    std::optional<std::string> m_tooltip { "Marl" };
    std::vector<Notification> m_notifications;
    std::vector<std::string> m_opened;
    std::deque<FileDialogAnswer> m_dialog_answers;
    std::optional<int> m_exit_code;
};

}
