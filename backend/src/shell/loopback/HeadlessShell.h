#pragma once

#include <core/AppHandle.h>
#include <records/ShellState.h>
#include <shell/Bridge.h>
#include <shell/PageShell.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marl::desktop {
class Updater;
}

namespace marl::shell {

// One event as it was sent: its name and its compact JSON payload.
struct SentEvent {
    std::string name;
    std::string payload;
};

// A listener's queue of events; one per open event stream. It holds about MAX_QUEUED_BYTES of
// payload at most: past that, whoever sends an event waits for the listener to take some
// (back-pressure), so a burst reaches a listener that reads, however large it is. A listener that
// takes nothing for the stall limit while events wait has stopped reading: its queue is closed
// and emptied, and the sender goes on.
class EventQueue {
public:
    static constexpr std::size_t MAX_QUEUED_BYTES = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds STALL_LIMIT { std::chrono::seconds(10) };

    explicit EventQueue(std::chrono::milliseconds stall_limit = STALL_LIMIT);

    // Waits while the queue is full and its listener takes events; false once the queue is closed
    // (the event was not queued). An event larger than the whole queue goes into an empty one.
    bool push(SentEvent event);
    // Waits up to `timeout` for the next event; none on time-out or once closed.
    std::optional<SentEvent> pop(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for events, then takes those waiting in their order, up to about
    // `max_bytes` of them (one at least); none on time-out or once closed.
    std::vector<SentEvent> take(std::chrono::milliseconds timeout, std::size_t max_bytes);
    void close();
    bool closed() const;

private:
    void taken(std::unique_lock<std::mutex>& lock);

    std::chrono::milliseconds m_stall_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<SentEvent> m_events;
    std::size_t m_bytes { 0 };
    // Counts the listener's takes, for a waiting sender to tell a listener that reads.
    std::uint64_t m_takes { 0 };
    bool m_closed { false };
};

using WindowState = records::ShellWindow;
using Notification = records::ShellNotification;

struct HeadlessOptions {
    // What "shell:app.version" answers.
    std::string version;
    // Answers the updater's operations; none answers "the updater is not available".
    std::shared_ptr<desktop::Updater> updater;
    // The native shell beside which the page runs in a browser (a machine without a web view):
    // the tray icon, notifications, file dialogs, exit and restart are its, and `open` opens the
    // addresses that the opener's scope admits. None keeps them in the record alone.
    std::weak_ptr<AppHandle> native_shell;
    std::function<ErrorOr<void>(std::string const&)> open;
};

// The application handle without a display: it keeps a record of everything the commands and
// the page's shell operations asked for (tooltip, notifications, window state, opened addresses,
// exit code), and a file dialog answers what was queued for it, else cancel. The operations are
// answered as the native shell answers them; addresses are checked as the opener checks them,
// recorded, and not opened. Beside a desktop (HeadlessOptions), the desktop's facilities are
// used as well as recorded.
class HeadlessShell final : public AppHandle, public PageShell {
public:
    explicit HeadlessShell(HeadlessOptions options = {});
    ~HeadlessShell() override;

    void emit(std::string_view name, std::string payload) override;
    void run_on_main_thread(std::function<void()> work) override;
    AppWindow* find_window(std::string_view label) override;
    TrayIcon* find_tray_icon(std::string_view id) override;
    void show_notification(std::string title, std::string body) override;
    RunningOperations& running_operations() override;
    void open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done) override;
    void exit(int code) override;
    void restart() override;

    // PageShell: any thread.
    PageWindow* page_window() override;
    void set_listening(std::string_view event, bool listening) override;
    std::shared_ptr<desktop::Updater> updater() override;
    // Records the address, and opens nothing.
    ErrorOr<void> open_address(std::string const& address) override;
    // Answers at once. Beside a desktop, the desktop starts the program again, and its run ends
    // only if that started; alone, this run ends.
    void restart(commands::Resolver reply) override;
    std::string version() const override;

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

    bool window_gone() const;

    HeadlessOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_exit_requested;
    std::vector<std::shared_ptr<EventQueue>> m_listeners;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Tray> m_tray;
    WindowState m_window_state;
    bool m_window_destroyed { false };
    // The events the page listens for; "marl://close-requested" decides what closing means.
    std::set<std::string, std::less<>> m_listening;
    // The tray icon starts with the product name as its tooltip.
    std::optional<std::string> m_tooltip { "Marl" };
    std::vector<Notification> m_notifications;
    std::vector<std::string> m_opened;
    std::deque<FileDialogAnswer> m_dialog_answers;
    std::optional<int> m_exit_code;
};

}
