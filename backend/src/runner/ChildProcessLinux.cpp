#include <runner/ChildProcess.h>

#include <platform/FileDescriptorLinux.h>
#include <platform/OsError.h>
#include <runner/SpawnLinux.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace marl::runner::detail {

namespace {

using asio::experimental::as_tuple;
using asio::posix::stream_descriptor;
using platform::FileDescriptor;
using platform::os_error_text;

struct PipeEnds {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends are close-on-exec, so a child started at the same moment by another thread cannot
// inherit them and hold this run open; the child gets its end through dup2, which clears the flag.
// Ends are kept above 2 so that the dup2 onto 1 and 2 cannot overwrite one another.
std::optional<int> make_pipe(PipeEnds& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    FileDescriptor ends[2] { FileDescriptor(fds[0]), FileDescriptor(fds[1]) };
    for (auto& end : ends) {
        if (end.get() > 2)
            continue;
        int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return errno;
        end.reset(moved);
    }
    pipe.read = std::move(ends[0]);
    pipe.write = std::move(ends[1]);
    return std::nullopt;
}

// Hands `fd` to the descriptor; on failure it stays with `fd`, which closes it.
std::error_code adopt(stream_descriptor& descriptor, FileDescriptor& fd)
{
    std::error_code error;
    descriptor.assign(fd.get(), error);
    if (!error)
        fd.release();
    return error;
}

int pidfd_open(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::int32_t exit_code_of(siginfo_t const& info)
{
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

// Blocks until the child is reaped. Asio may have made the pidfd non-blocking, which would turn the
// wait into EAGAIN.
void reap(int pidfd)
{
    ::fcntl(pidfd, F_SETFL, ::fcntl(pidfd, F_GETFL) & ~O_NONBLOCK);
    siginfo_t info {};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == -1 && errno == EINTR) { }
}

// Only while the child is unreaped: until then its id, which is its group's, is not reused. The
// group takes what the child started with it; the pidfd reaches the child even if it left the group.
void kill_group(pid_t pid, int pidfd)
{
    ::kill(-pid, SIGKILL);
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

}

struct Pipe::Stream {
    stream_descriptor descriptor;
};

Pipe::Pipe(std::unique_ptr<Stream> stream)
    : m_stream(std::move(stream))
{
}

Pipe::Pipe(Pipe&&) noexcept = default;
Pipe& Pipe::operator=(Pipe&&) noexcept = default;
Pipe::~Pipe() = default;

runtime::Task<ReadResult> Pipe::read_some(std::span<char> buffer)
{
    auto [error, size] = co_await m_stream->descriptor.async_read_some(
        asio::buffer(buffer.data(), buffer.size()), as_tuple(asio::use_awaitable));
    co_return ReadResult { error, size };
}

struct ChildProcess::State {
    State(pid_t pid_, stream_descriptor pidfd_, stream_descriptor out, stream_descriptor err)
        : pid(pid_)
        , pidfd(std::move(pidfd_))
        , stdout_pipe(std::make_unique<Pipe::Stream>(std::move(out)))
        , stderr_pipe(std::make_unique<Pipe::Stream>(std::move(err)))
    {
    }

    ~State()
    {
        // Abandoned: killed children end at once, so this wait is short; a zombie is never left.
        if (reaped)
            return;
        kill_group(pid, pidfd.native_handle());
        reap(pidfd.native_handle());
    }

    pid_t pid;
    bool exited { false };
    bool reaped { false };
    std::int32_t exit_code { 0 };
    stream_descriptor pidfd;
    Pipe stdout_pipe;
    Pipe stderr_pipe;
};

// Linux has no such prompt: a program that needs root says so itself, in its output.
ErrorOr<ChildProcess> ChildProcess::spawn(runtime::Executor executor, std::string const& program,
    std::vector<std::string> const& args, std::optional<NativeWindow>)
{
    auto failure
        = [](int error_number) { return Error::from_string(os_error_text(error_number), ErrorKind::Io); };

    PipeEnds out;
    PipeEnds err;
    if (auto error = make_pipe(out))
        return failure(*error);
    if (auto error = make_pipe(err))
        return failure(*error);

    auto spawned = spawn_process({ program, args, out.write.get(), err.write.get(), ProcessGroup::Own });
    // Our copies of the writing ends go at once, so the streams end when the child's do.
    out.write.reset();
    err.write.reset();
    if (spawned.is_error())
        return spawned.release_error();
    pid_t pid = spawned.value();

    auto give_up = [pid] {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) { }
    };
    FileDescriptor pidfd(pidfd_open(pid));
    if (!pidfd.is_open()) {
        int error = errno;
        give_up();
        return failure(error);
    }
    ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);
    stream_descriptor pidfd_descriptor(executor);
    stream_descriptor stdout_descriptor(executor);
    stream_descriptor stderr_descriptor(executor);
    std::error_code error = adopt(pidfd_descriptor, pidfd);
    if (!error)
        error = adopt(stdout_descriptor, out.read);
    if (!error)
        error = adopt(stderr_descriptor, err.read);
    if (error) {
        give_up();
        return Error::from_string(os_error_text(error), ErrorKind::Io);
    }
    return ChildProcess(std::make_unique<State>(
        pid, std::move(pidfd_descriptor), std::move(stdout_descriptor), std::move(stderr_descriptor)));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

bool ChildProcess::output_hidden() const
{
    return false;
}

Pipe& ChildProcess::stdout_pipe()
{
    return m_state->stdout_pipe;
}

Pipe& ChildProcess::stderr_pipe()
{
    return m_state->stderr_pipe;
}

runtime::Task<ExitStatus> ChildProcess::wait()
{
    auto& state = *m_state;
    while (!state.exited) {
        auto [error]
            = co_await state.pidfd.async_wait(stream_descriptor::wait_read, as_tuple(asio::use_awaitable));
        if (error)
            co_return ExitStatus { 0, error };
        siginfo_t info {};
        // WNOWAIT leaves the zombie, and with it the group id, until the run is done with the group.
        if (::waitid(
                P_PIDFD, static_cast<id_t>(state.pidfd.native_handle()), &info, WEXITED | WNOHANG | WNOWAIT)
            == -1) {
            // EAGAIN: a wake-up before the exit, on a pidfd that Asio made non-blocking.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            co_return ExitStatus { 0, std::error_code(errno, std::system_category()) };
        }
        if (info.si_pid == 0)
            continue;
        state.exited = true;
        state.exit_code = exit_code_of(info);
    }
    co_return ExitStatus { state.exit_code, {} };
}

void ChildProcess::finish()
{
    auto& state = *m_state;
    if (!state.exited || state.reaped)
        return;
    reap(state.pidfd.native_handle());
    state.reaped = true;
}

runtime::Task<void> ChildProcess::kill()
{
    auto& state = *m_state;
    if (state.reaped)
        co_return;
    kill_group(state.pid, state.pidfd.native_handle());
    // Should this wait fail, the State's destructor still reaps the child.
    (void)co_await wait();
    finish();
}

}
