#pragma once

#include <functional>
#include <thread>

namespace marl::shell {

// Hands `work` to the GTK main loop, which runs it soon, in the order posted. The one way that
// another thread reaches GTK or WebKit.
void post_to_ui(std::function<void()> work);

// The thread that runs the GTK main loop: the one that made this object.
class UiThread {
public:
    UiThread()
        : m_id(std::this_thread::get_id())
    {
    }

    bool is_current() const { return std::this_thread::get_id() == m_id; }

    // Runs `work` at once on the main thread, else posts it there.
    void run(std::function<void()> work) const
    {
        if (is_current())
            work();
        else
            post_to_ui(std::move(work));
    }

private:
    std::thread::id m_id;
};

}
