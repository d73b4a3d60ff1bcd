#pragma once

namespace marl::shell::testing {

// The loop a shell runs on its main thread, for the tests of what is posted to it: run() runs
// this thread's loop until quit() is called from work it ran.
class UiLoop {
public:
    UiLoop();
    ~UiLoop();
    UiLoop(UiLoop const&) = delete;
    UiLoop& operator=(UiLoop const&) = delete;

    void run();
    void quit();

    // Runs what this thread's loop has ready now, without waiting.
    static void run_pending();

private:
    struct State;
    State* m_state;
};

}
