#pragma once

#include <core/Error.h>

#include <functional>
#include <memory>
#include <utility>

namespace marl::shell {

// The thread that runs the shell's event loop, and the one way other threads reach the window
// system: work posted runs on that thread, in the order posted, from the loop. A copy names the
// same thread; copies stay valid once it is closed (work posted then is dropped).
class UiThread {
public:
    // On the thread whose loop is to run the work, with the window system open. Fails with the
    // system's text.
    static ErrorOr<UiThread> create();

    bool is_current() const;

    // Any thread. Hands `work` to the loop and answers at once; false when it could not be
    // handed over (the thread is closed, or its queue is full) and was dropped.
    bool post(std::function<void()> work) const;
    // Runs `work` at once on the UI thread, else posts it there.
    void run(std::function<void()> work) const
    {
        if (is_current())
            work();
        else
            post(std::move(work));
    }

    // UI thread, once the loop has ended: work still queued is dropped unrun, and later work
    // refused.
    void close() const;

    struct State;

private:
    explicit UiThread(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}
