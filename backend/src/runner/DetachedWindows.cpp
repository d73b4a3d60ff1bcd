#include <runner/Detached.h>

#include <platform/OsError.h>
#include <runner/SpawnWindows.h>

namespace marl::runner {

namespace {

ErrorOr<detail::Spawned> start(
    CommandLine const& command, std::optional<NativeWindow> elevation_owner = std::nullopt)
{
    // No job: the program outlives the run, and may outlive us.
    return detail::spawn_process(
        { command.program, command.args, nullptr, nullptr, false, true, std::move(elevation_owner) });
}

}

ErrorOr<void> start_detached(CommandLine const& command)
{
    // Nothing to reap on Windows: closing our handles lets the system free the process's record.
    TRY(start(command));
    return {};
}

ErrorOr<std::int32_t> run_to_exit(CommandLine const& command, std::optional<NativeWindow> elevation_owner)
{
    auto child = TRY(start(command, std::move(elevation_owner)));
    DWORD code = 0;
    if (WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0
        || !GetExitCodeProcess(child.process.get(), &code))
        return Error::from_string(platform::os_error_text(platform::last_os_error()), ErrorKind::Io);
    return static_cast<std::int32_t>(code);
}

}
