#pragma once

// The runner's own view of a started child; nothing outside runner/ includes this header.

#include <core/Error.h>
#include <runner/Pipe.h>
#include <runtime/Task.h>

#include <core/EventSink.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace marl::runner::detail {

struct ExitStatus {
    // The exit code; on Linux 128 + the signal number for a child that a signal ended.
    std::int32_t code { 0 };
    std::error_code error;
};

// A running child process with its standard output and standard error piped to us and nothing
// on its standard input, in a group of its own that takes whatever it starts (a process group on
// Linux, a job object on Windows). The pipes and the exit are awaited without holding a thread. A
// child that has exited stays unreaped until finish(), kill() or the destructor, so that its group
// cannot be handed to another process while we may still end the group. Destroying a child whose
// run has not finished kills its whole group (its children's children too) and reaps it.
class ChildProcess {
public:
    // Looks a bare `program` name up on the search path (on Windows on PATH alone, with PATHEXT),
    // else takes it as a path; no shell is involved. The error's message is the operating
    // system's error text. With `elevation_owner`, a program that Windows starts only with
    // administrator rights is started through the system's prompt for them, in front of that
    // window: such a child's output is not ours (output_hidden), nor is it in a group of ours.
    static ErrorOr<ChildProcess> spawn(runtime::Executor executor, std::string const& program,
        std::vector<std::string> const& args, std::optional<NativeWindow> elevation_owner = std::nullopt);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Started with administrator rights through the system's prompt: both streams end at once,
    // with nothing read.
    bool output_hidden() const;

    // Ours to read, or to move into another task.
    Pipe& stdout_pipe();
    Pipe& stderr_pipe();

    // Waits for the child to end; answers at once if it has ended already. Does not reap it.
    runtime::Task<ExitStatus> wait();

    // The run is over and both streams were read to their end: reaps a child that wait() has seen
    // end, leaving whatever else it started alone.
    void finish();

    // Kills the child's whole group if the child is still unreaped, then reaps it.
    runtime::Task<void> kill();

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}
