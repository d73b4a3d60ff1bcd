#pragma once

#include <core/Error.h>

#include <memory>

namespace marl::platform {

// The system's polite requests to end the program: SIGTERM and SIGINT on Linux; on Windows
// WM_CLOSE to the program's top-level windows (what `taskkill` without /F sends; a hidden window
// of its own hears it in every mode), and, in a run that joined a console, its Ctrl+C, Ctrl+Break
// and close. Once installed, a request no longer ends the process by the system's default action;
// wait() hears of it instead.
class StopSignal {
public:
    // Installs the handlers for the life of the process; at most one at a time. Fails with
    // "couldn't set up the stop signals: {}" and the system's text.
    static ErrorOr<std::unique_ptr<StopSignal>> install();
    ~StopSignal();

    StopSignal(StopSignal const&) = delete;
    StopSignal& operator=(StopSignal const&) = delete;

    // Blocks the calling thread until a request arrives (at once if one came already).
    void wait();

    struct State;

private:
    explicit StopSignal(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}
