/*
 * Queues notifications from any thread and hands them over one at a time on a single worker. The
 * mutex guards the queue and the stop flag. The worker starts only when the service opens, so a
 * joinable thread doubles as the mark of availability.
 */
#include <desktop/Notifications.h>

namespace marl::desktop {

Notifier::Notifier() = default;

std::unique_ptr<Notifier> Notifier::create(std::string const& app_name)
{
    auto notifier = std::unique_ptr<Notifier>(new Notifier());
    // The raw pointer stays valid because the destructor joins the thread before the members go.
    if (open_service(app_name))
        notifier->m_thread = std::thread([raw = notifier.get()] { raw->run(); });
    return notifier;
}

Notifier::~Notifier()
{
    {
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
            // Stopping comes before the queue: notifications still waiting are dropped, while one
            // being shown is finished first.
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the mutex released, so a slow service does not block callers of show.
        show_now(next.first, next.second);
    }
}

}
