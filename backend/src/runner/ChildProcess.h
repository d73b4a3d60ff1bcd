#pragma once

// The runner's own view of a started child; nothing outside runner/ includes this header.

#include <core/Error.h>
#include <runtime/Task.h>

#include <asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace marl::runner::detail {

struct ExitStatus {
    // The exit code, or 128 + the signal number for a child that a signal ended.
    std::int32_t code { 0 };
    std::error_code error;
};

// A running child process with its standard output and standard error piped to us and
// /dev/null as its standard input, in a process group of its own. The pipes and the exit are
// awaited without holding a thread. A child that has exited stays a zombie until finish(), kill()
// or the destructor reaps it, so that its process group id cannot be handed to another process
// while we may still signal the group. Destroying a child whose run has not finished kills its
// whole group (its children's children too) and reaps it.
class ChildProcess {
public:
    // Looks `program` up on the search path unless it contains a slash; no shell is involved.
    // The error's message is the operating system's error text.
    static ErrorOr<ChildProcess> spawn(
        runtime::Executor executor, std::string const& program, std::vector<std::string> const& args);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Ours to read, or to move into another task.
    asio::posix::stream_descriptor& stdout_pipe();
    asio::posix::stream_descriptor& stderr_pipe();

    // Waits for the child to end; answers at once if it has ended already. Does not reap it.
    runtime::Task<ExitStatus> wait();

    // The run is over and both streams were read to their end: reaps a child that wait() has seen
    // end, leaving whatever else it started alone.
    void finish();

    // Kills the child's whole process group if the child is still unreaped, then reaps it.
    runtime::Task<void> kill();

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}
