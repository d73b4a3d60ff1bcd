/*
 * Shows desktop notifications through libnotify on a worker thread, so that show() does not wait
 * for the notification service. show() queues a title and body under the mutex and wakes run(),
 * which takes them out in order and passes them to show_now(). The thread's existence doubles as
 * the sign that notifications are available.
 */
#include <platform/Notifications.h>

#include <libnotify/notify.h>

namespace marl::platform {

namespace {

// Texts reach the service over D-Bus, which takes valid UTF-8 only.
std::string valid_text(std::string_view text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

void show_now(std::string_view title, std::string_view body)
{
    // The summary is plain text by the notification protocol; only the body is markup.
    auto summary = valid_text(title);
    auto text = notification_body(body);
    NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    // A notification that cannot be shown is dropped; the error is only freed.
    if (!notify_notification_show(notification, &error))
        g_clear_error(&error);
    g_object_unref(notification);
}

}

std::string notification_body(std::string_view body)
{
    auto valid = valid_text(body);
    gchar* escaped = g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

Notifier::Notifier() = default;

std::unique_ptr<Notifier> Notifier::create(std::string const& app_name)
{
    auto notifier = std::unique_ptr<Notifier>(new Notifier());
    // When libnotify cannot be initialised no thread starts, so available() stays false and show()
    // discards what it is given.
    if (notify_is_initted() || notify_init(app_name.c_str()))
        notifier->m_thread = std::thread([raw = notifier.get()] { raw->run(); });
    return notifier;
}

Notifier::~Notifier()
{
    {
        // Set under the mutex, so that run() cannot miss the wake-up between testing its condition
        // and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool Notifier::available() const
{
    return m_thread.joinable();
}

void Notifier::show(std::string title, std::string body)
{
    if (!available())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(title), std::move(body));
    }
    m_ready.notify_one();
}

void Notifier::run()
{
    while (true) {
        std::pair<std::string, std::string> next;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tested before the queue is read: notifications still waiting at shutdown are
            // dropped.
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        show_now(next.first, next.second);
    }
}

}
