/*
 * Stands in for the desktop shell by keeping its state in memory under one mutex, and by fanning
 * events out to one queue per subscribed listener. An emitted event is copied into each queue by
 * the sender's own thread, which can block there until the listener takes something. Window and
 * tray objects hold no state of their own: they change the shell's record, which is later read as
 * JSON. Several requests go on to a desktop shell when one is attached and still alive. Code that
 * calls back into the shell, a queue or the desktop first lets go of the mutex, because the
 * shell's methods lock it themselves.
 */
#include <shell/loopback/HeadlessShell.h>

#include <core/PageEvents.h>
#include <json/Writer.h>
#include <shell/Operations.h>

#include <algorithm>

namespace marl::shell {

namespace {

// Both push and take measure an event this way, so the byte count falls back to zero when the
// queue is emptied.
std::size_t size_of(SentEvent const& event)
{
    return event.name.size() + event.payload.size();
}

}

EventQueue::EventQueue(std::chrono::milliseconds stall_limit)
    : m_stall_limit(stall_limit)
{
}

bool EventQueue::push(SentEvent event)
{
    auto size = size_of(event);
    {
        std::unique_lock lock(m_mutex);
        // An empty queue is never full, which lets an oversized event through: with the 8 MiB
        // limit, a 9 MiB event waits until the count is 0 and then goes in alone. A closed queue
        // is not full either, so closing releases the waiting senders.
        auto full = [&] { return !m_closed && m_bytes > 0 && m_bytes + size > MAX_QUEUED_BYTES; };
        // The wait starts again whenever the listener takes something: only one that takes
        // nothing for the whole limit is given up.
        while (full()) {
            auto takes = m_takes;
            // False comes back only when the limit passed with neither room nor a take. A take
            // that freed too little returns true, and the loop waits again with a fresh count.
            if (!m_room.wait_for(lock, m_stall_limit, [&] { return !full() || m_takes != takes; })) {
                m_closed = true;
                m_events.clear();
                m_bytes = 0;
            }
        }
        if (m_closed)
            return false;
        m_bytes += size;
        m_events.push_back(std::move(event));
    }
    m_ready.notify_all();
    return true;
}

// Must be entered with the lock held and returns with it released, so the caller may not touch
// guarded members afterwards. All senders are woken, since one take can make room for several.
void EventQueue::taken(std::unique_lock<std::mutex>& lock)
{
    ++m_takes;
    lock.unlock();
    m_room.notify_all();
}

std::optional<SentEvent> EventQueue::pop(std::chrono::milliseconds timeout)
{
    // A take of no bytes takes one event.
    auto events = take(timeout, 0);
    if (events.empty())
        return std::nullopt;
    return std::move(events.front());
}

std::vector<SentEvent> EventQueue::take(std::chrono::milliseconds timeout, std::size_t max_bytes)
{
    std::unique_lock lock(m_mutex);
    // The result is not needed: an empty queue afterwards means time-out or closing. Events still
    // queued when close() was called are handed out, because close() does not clear them.
    m_ready.wait_for(lock, timeout, [this] { return m_closed || !m_events.empty(); });
    std::vector<SentEvent> events;
    std::size_t bytes = 0;
    // The first event goes whatever its size. With max_bytes 100 and events of 60, 30 and 20
    // bytes, the first two are taken (90) and the third stays, as it would make 110.
    while (!m_events.empty() && (events.empty() || bytes + size_of(m_events.front()) <= max_bytes)) {
        bytes += size_of(m_events.front());
        events.push_back(std::move(m_events.front()));
        m_events.pop_front();
    }
    m_bytes -= bytes;
    if (!events.empty())
        taken(lock);
    return events;
}

void EventQueue::close()
{
    {
        // Setting the flag under the lock keeps a waiter from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
    m_room.notify_all();
}

bool EventQueue::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// Without a display the window is only its recorded state; the operations follow the rules of
// the real window (show does not unminimize, focus needs a visible, unminimized window).
class HeadlessShell::Window final : public PageWindow {
public:
    explicit Window(HeadlessShell& shell)
        : m_shell(shell)
    {
    }

    void show() override
    {
        update([](WindowState& s) { s.visible = true; });
    }
    void unminimize() override
    {
        update([](WindowState& s) { s.minimized = false; });
    }
    void set_focus() override
    {
        update([](WindowState& s) {
            if (s.visible && !s.minimized)
                s.focused = true;
        });
    }
    void hide() override
    {
        update([](WindowState& s) {
            s.visible = false;
            s.focused = false;
        });
    }
    void minimize() override
    {
        update([](WindowState& s) {
            s.minimized = true;
            s.focused = false;
        });
    }
    void toggle_maximize() override
    {
        update([](WindowState& s) { s.maximized = !s.maximized; });
    }
    // While the page listens for the close it hears of it and decides; otherwise the window is
    // destroyed.
    void close() override
    {
        bool page_decides = false;
        {
            // The lock covers only the lookup: emit() and destroy() both take the same mutex,
            // which is not recursive, and would deadlock under it.
            std::lock_guard lock(m_shell.m_mutex);
            page_decides = m_shell.m_listening.contains(CLOSE_REQUESTED_EVENT);
        }
        if (page_decides)
            m_shell.emit(CLOSE_REQUESTED_EVENT, "null");
        else
            destroy();
    }
    // The run ends with the window, as the native program's does.
    void destroy() override
    {
        {
            std::lock_guard lock(m_shell.m_mutex);
            // From here on the shell hands out no window pointer, but the object lives as long as
            // the shell, so pointers already given out stay valid.
            m_shell.m_window_destroyed = true;
            m_shell.m_window_state.visible = false;
            m_shell.m_window_state.focused = false;
        }
        m_shell.exit(0);
    }

    bool is_maximized() const override
    {
        std::lock_guard lock(m_shell.m_mutex);
        return m_shell.m_window_state.maximized;
    }
    // Without a display there is nothing to drag.
    ErrorOr<void> start_dragging() override { return {}; }
    ErrorOr<void> start_resize_dragging(ResizeDirection) override { return {}; }

private:
    // `change` runs with the shell's mutex held, so it may only touch the state it is given and
    // must not call the shell.
    template<class F> void update(F change)
    {
        std::lock_guard lock(m_shell.m_mutex);
        change(m_shell.m_window_state);
    }

    HeadlessShell& m_shell;
};

// Writes the tooltip into the shell's record under the shell's mutex. The shell owns it, so the
// reference stays good.
class HeadlessShell::Tray final : public TrayIcon {
public:
    explicit Tray(HeadlessShell& shell)
        : m_shell(shell)
    {
    }

    void set_tooltip(std::string tooltip) override
    {
        std::lock_guard lock(m_shell.m_mutex);
        m_shell.m_tooltip = std::move(tooltip);
    }

private:
    HeadlessShell& m_shell;
};

HeadlessShell::HeadlessShell(HeadlessOptions options)
    : m_options(std::move(options))
    , m_window(std::make_unique<Window>(*this))
    , m_tray(std::make_unique<Tray>(*this))
{
}

// Closing wakes threads still waiting on a queue. They share ownership of it, so the queue itself
// can outlive the shell.
HeadlessShell::~HeadlessShell()
{
    for (auto& listener : m_listeners)
        listener->close();
}

void HeadlessShell::emit(std::string_view name, std::string payload)
{
    // The list is copied so that no lock is held while push() waits for a slow listener;
    // unsubscribe() also needs that mutex. The shared pointers keep a queue alive if it is
    // unsubscribed meanwhile.
    std::vector<std::shared_ptr<EventQueue>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    for (auto& listener : listeners) {
        if (!listener->push(SentEvent { std::string(name), payload }))
            unsubscribe(listener);
    }
}

void HeadlessShell::run_on_main_thread(std::function<void()> work)
{
    // There is no main loop to hop to; the record is guarded by its own lock.
    work();
}

AppWindow* HeadlessShell::find_window(std::string_view label)
{
    return label == "main" && !window_gone() ? m_window.get() : nullptr;
}

bool HeadlessShell::window_gone() const
{
    std::lock_guard lock(m_mutex);
    return m_window_destroyed;
}

PageWindow* HeadlessShell::page_window()
{
    return window_gone() ? nullptr : m_window.get();
}

// Listening is a set, not a count: one call with false undoes any number with true, and removing
// an absent event does nothing.
void HeadlessShell::set_listening(std::string_view event, bool listening)
{
    std::lock_guard lock(m_mutex);
    if (listening)
        m_listening.emplace(event);
    else if (auto found = m_listening.find(event); found != m_listening.end())
        m_listening.erase(found);
}

std::shared_ptr<desktop::Updater> HeadlessShell::updater()
{
    return m_options.updater;
}

ErrorOr<void> HeadlessShell::open_address(std::string const& address)
{
    // Recorded before the attempt, so an address that fails to open is in the record too.
    record_opened(address);
    if (m_options.open)
        return m_options.open(address);
    return {};
}

void HeadlessShell::restart(commands::Resolver reply)
{
    // The reply goes first, because the restart may end the run.
    reply.resolve("null");
    restart();
}

std::string HeadlessShell::version() const
{
    return m_options.version;
}

TrayIcon* HeadlessShell::find_tray_icon(std::string_view id)
{
    // The desktop is held only for this call; the returned pointer does not keep it alive.
    if (auto desktop = m_options.native_shell.lock())
        return desktop->find_tray_icon(id);
    return id == "marl-tray" ? m_tray.get() : nullptr;
}

void HeadlessShell::show_notification(std::string title, std::string body)
{
    // The desktop gets copies, since the strings are moved into the record afterwards.
    if (auto desktop = m_options.native_shell.lock())
        desktop->show_notification(title, body);
    std::lock_guard lock(m_mutex);
    m_notifications.push_back({ std::move(title), std::move(body) });
}

RunningOperations& HeadlessShell::running_operations()
{
    // The native shell is the one a launch with administrator rights asks to make way.
    if (auto desktop = m_options.native_shell.lock())
        return desktop->running_operations();
    return AppHandle::running_operations();
}

void HeadlessShell::open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    if (auto desktop = m_options.native_shell.lock())
        return desktop->open_file_dialog(std::move(filter), std::move(done));
    FileDialogAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dialog_answers.empty()) {
            answer = std::move(m_dialog_answers.front());
            m_dialog_answers.pop_front();
        }
    }
    // Called on the caller's thread with the mutex released, so the callback may use the shell.
    // With nothing queued it receives a default-constructed answer.
    done(std::move(answer));
}

void HeadlessShell::exit(int code)
{
    {
        std::lock_guard lock(m_mutex);
        // The first code wins: exit(3) followed by exit(0) leaves 3 in the record, though the
        // desktop is passed both.
        if (!m_exit_code)
            m_exit_code = code;
    }
    m_exit_requested.notify_all();
    if (auto desktop = m_options.native_shell.lock())
        desktop->exit(code);
}

void HeadlessShell::restart()
{
    // Beside a desktop, the desktop's run ends only once the program has started again.
    if (auto desktop = m_options.native_shell.lock())
        return desktop->restart();
    // Nothing to start again without a display; the run ends as if asked to exit.
    exit(0);
}

std::shared_ptr<EventQueue> HeadlessShell::subscribe()
{
    auto queue = std::make_shared<EventQueue>();
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(queue);
    return queue;
}

void HeadlessShell::unsubscribe(std::shared_ptr<EventQueue> const& queue)
{
    // Closed before the mutex is taken, which frees a sender blocked on this queue. A second call
    // for the same queue changes nothing.
    queue->close();
    std::lock_guard lock(m_mutex);
    std::erase(m_listeners, queue);
}

std::size_t HeadlessShell::listener_count() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

void HeadlessShell::queue_dialog_answer(FileDialogAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_dialog_answers.push_back(std::move(answer));
}

void HeadlessShell::record_opened(std::string address)
{
    std::lock_guard lock(m_mutex);
    m_opened.push_back(std::move(address));
}

std::string HeadlessShell::state_json() const
{
    // One lock over the whole record keeps its parts consistent with each other.
    std::lock_guard lock(m_mutex);
    return records::shell_state_to_json(
        { m_tooltip, m_notifications, m_opened, m_window_state, m_exit_code });
}

std::optional<int> HeadlessShell::wait_for_exit(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns at once if a code is already set; on time-out the code is still empty and is
    // returned so.
    m_exit_requested.wait_for(lock, timeout, [this] { return m_exit_code.has_value(); });
    return m_exit_code;
}

}
