#include <runner/Detached.h>

#include <platform/OsError.h>
#include <runner/SpawnLinux.h>

#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace marl::runner {

namespace {

std::int32_t exit_code_of(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

ErrorOr<pid_t> start(CommandLine const& command)
{
    return detail::spawn_process({ command.program, command.args, -1, -1, detail::ProcessGroup::Session });
}

}

ErrorOr<void> start_detached(CommandLine const& command)
{
    auto pid = TRY(start(command));
    // One blocked thread for as long as the program runs; it holds nothing else.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

// Linux has no prompt for a program to be started with more rights: one that needs root says so.
ErrorOr<std::int32_t> run_to_exit(CommandLine const& command, std::optional<NativeWindow>)
{
    auto pid = TRY(start(command));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error::from_string(platform::os_error_text(errno), ErrorKind::Io);
    }
    return exit_code_of(status);
}

}
