#pragma once

#include <core/Error.h>

#include <functional>
#include <memory>

namespace marl::shell {

// The thread that runs the Win32 message loop, and the one way other threads reach it: work is
// posted to a message-only window of that thread and run by its window procedure, in the order
// posted. A copy names the same thread; copies stay valid after the window is gone (work posted
// then is dropped).
class UiThread {
public:
    // On the thread whose message loop is to run the work. Fails with the system's text.
    static ErrorOr<UiThread> create();

    bool is_current() const;

    // Any thread. Hands `work` to the loop and answers at once; false when it could not be
    // handed over (the window is gone, or the thread's message queue is full) and was dropped.
    bool post(std::function<void()> work) const;
    // Runs `work` at once on the UI thread, else posts it there.
    void run(std::function<void()> work) const;

    // UI thread, once the loop has ended: destroys the window; work still queued is dropped
    // unrun.
    void close() const;

    struct State;

private:
    explicit UiThread(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}
