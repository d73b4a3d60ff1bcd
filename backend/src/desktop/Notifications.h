#pragma once

#include <core/Error.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace marl::desktop {

// Desktop notifications, shown one after another on a thread of their own: handing one to the
// notification service is a blocking call, and a slow service must not hold up the window.
class Notifier {
public:
    // Never fails: without a notification service to talk to (its set-up failed) the notifier
    // drops what it is given, and the program goes on without notifications.
    static std::unique_ptr<Notifier> create(std::string const& app_name);
    ~Notifier();

    Notifier(Notifier const&) = delete;
    Notifier& operator=(Notifier const&) = delete;

    // Any thread. Best-effort: a notification that cannot be shown (no notification service)
    // is dropped.
    void show(std::string title, std::string body);
    // Whether the notification service's set-up succeeded.
    bool available() const;

private:
    Notifier();
    void run();

    // The platform's side (Notifications{Linux,Windows}.cpp): whether the service could be set
    // up, and one notification handed to it, on the notifier's thread.
    static bool open_service(std::string const& app_name);
    static void show_now(std::string const& title, std::string const& body);

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::string, std::string>> m_queue;
    bool m_stopping { false };
    std::thread m_thread;
};

// The body as the Linux notification service reads it: markup, so the text is escaped to show as
// typed.
std::string notification_body(std::string_view body);

}
