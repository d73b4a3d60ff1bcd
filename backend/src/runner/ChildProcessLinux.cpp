#include <runner/ChildProcess.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace marl::runner::detail {

namespace {

using asio::experimental::as_tuple;
using asio::posix::stream_descriptor;

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        // Never retry close on EINTR: the descriptor is gone either way on Linux.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

struct Pipe {
    Fd read;
    Fd write;
};

// Both ends are close-on-exec, so a child started at the same moment by another thread cannot
// inherit them and hold this run open; the child gets its end through dup2, which clears the flag.
// Ends are kept above 2 so that the dup2 onto 1 and 2 cannot overwrite one another.
std::optional<int> make_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    Fd ends[2] { Fd(fds[0]), Fd(fds[1]) };
    for (auto& end : ends) {
        if (end.get() > 2)
            continue;
        int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return errno;
        end = Fd(moved);
    }
    pipe.read = std::move(ends[0]);
    pipe.write = std::move(ends[1]);
    return std::nullopt;
}

// Hands `fd` to the descriptor; on failure it stays with `fd`, which closes it.
std::error_code adopt(stream_descriptor& descriptor, Fd& fd)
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

void pidfd_kill(int pidfd)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

std::int32_t exit_code_of(siginfo_t const& info)
{
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

// Frees the spawn attributes and file actions however spawn() leaves.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool has_actions { false };
    bool has_attributes { false };

    ~SpawnSetup()
    {
        if (has_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (has_attributes)
            posix_spawnattr_destroy(&attributes);
    }
};

int prepare(SpawnSetup& setup, Pipe const& out, Pipe const& err)
{
    if (int error = posix_spawn_file_actions_init(&setup.actions))
        return error;
    setup.has_actions = true;
    // A child must never wait on a terminal or on our own input.
    if (int error = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0))
        return error;
    if (int error = posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1))
        return error;
    if (int error = posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2))
        return error;

    if (int error = posix_spawnattr_init(&setup.attributes))
        return error;
    setup.has_attributes = true;
    // Its own process group keeps a terminal's Ctrl-C away from it; the default signal actions and
    // an empty mask undo whatever this process ignores or blocks on its worker threads.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int error = posix_spawnattr_setflags(
            &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
        return error;
    if (int error = posix_spawnattr_setpgroup(&setup.attributes, 0))
        return error;
    if (int error = posix_spawnattr_setsigmask(&setup.attributes, &none))
        return error;
    return posix_spawnattr_setsigdefault(&setup.attributes, &all);
}

}

struct ChildProcess::State {
    State(stream_descriptor pidfd_, stream_descriptor out, stream_descriptor err)
        : pidfd(std::move(pidfd_))
        , stdout_pipe(std::move(out))
        , stderr_pipe(std::move(err))
    {
    }

    ~State()
    {
        if (reaped)
            return;
        // Abandoned: a killed child ends at once, so this wait is short; a zombie is never left.
        // Asio may have made the pidfd non-blocking, which would turn the wait into EAGAIN.
        int fd = pidfd.native_handle();
        pidfd_kill(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        siginfo_t info {};
        while (::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED) == -1 && errno == EINTR) { }
    }

    bool reaped { false };
    std::int32_t exit_code { 0 };
    stream_descriptor pidfd;
    stream_descriptor stdout_pipe;
    stream_descriptor stderr_pipe;
};

std::string os_error_text(int error_number)
{
    return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

std::string os_error_text(std::error_code error)
{
    return fmt::format("{} (os error {})", error.message(), error.value());
}

ErrorOr<ChildProcess> ChildProcess::spawn(
    runtime::Executor executor, std::string const& program, std::vector<std::string> const& args)
{
    auto failure
        = [](int error_number) { return Error::from_string(os_error_text(error_number), ErrorKind::Io); };

    Pipe out;
    Pipe err;
    if (auto error = make_pipe(out))
        return failure(*error);
    if (auto error = make_pipe(err))
        return failure(*error);

    SpawnSetup setup;
    if (int error = prepare(setup, out, err))
        return failure(error);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawn_error
        = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // Our copies of the writing ends go at once, so the streams end when the child's do.
    out.write.reset();
    err.write.reset();
    if (spawn_error != 0)
        return failure(spawn_error);

    Fd pidfd(pidfd_open(pid));
    if (pidfd.get() < 0) {
        int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) { }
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
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) { }
        return Error::from_string(os_error_text(error), ErrorKind::Io);
    }
    return ChildProcess(std::make_unique<State>(
        std::move(pidfd_descriptor), std::move(stdout_descriptor), std::move(stderr_descriptor)));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

asio::posix::stream_descriptor& ChildProcess::stdout_pipe()
{
    return m_state->stdout_pipe;
}

asio::posix::stream_descriptor& ChildProcess::stderr_pipe()
{
    return m_state->stderr_pipe;
}

runtime::Task<ExitStatus> ChildProcess::wait()
{
    auto& state = *m_state;
    while (!state.reaped) {
        auto [error]
            = co_await state.pidfd.async_wait(stream_descriptor::wait_read, as_tuple(asio::use_awaitable));
        if (error)
            co_return ExitStatus { 0, error };
        siginfo_t info {};
        if (::waitid(P_PIDFD, static_cast<id_t>(state.pidfd.native_handle()), &info, WEXITED | WNOHANG)
            == -1) {
            // EAGAIN: a wake-up before the exit, on a pidfd that Asio made non-blocking.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            co_return ExitStatus { 0, std::error_code(errno, std::system_category()) };
        }
        if (info.si_pid == 0)
            continue;
        state.reaped = true;
        state.exit_code = exit_code_of(info);
    }
    co_return ExitStatus { state.exit_code, {} };
}

runtime::Task<void> ChildProcess::kill()
{
    if (m_state->reaped)
        co_return;
    pidfd_kill(m_state->pidfd.native_handle());
    // Should this wait fail, the State's destructor still reaps the child.
    (void)co_await wait();
}

}
