#pragma once

// The one place where a process is started on Windows; only the runner's Windows sources include
// this header.

#include <core/Error.h>
#include <core/EventSink.h>
#include <platform/UniqueHandleWindows.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::runner::detail {

struct SpawnOptions {
    std::string program;
    std::vector<std::string> args;
    // The child's standard output and error; null puts NUL there. Standard input is always NUL: a
    // child must never wait on a console or on our own input.
    HANDLE stdout_handle { nullptr };
    HANDLE stderr_handle { nullptr };
    // Left suspended, for the caller to put into a job before it runs a single instruction.
    bool suspended { false };
    // Not in our console's process group, so that a Ctrl+C of ours does not reach it.
    bool own_process_group { false };
    // Set: a program that CreateProcessW starts only with administrator rights (its manifest asks
    // for them, or the system takes it for an installer) is started through the shell instead,
    // which asks the user for them in front of this window (0: none).
    std::optional<NativeWindow> elevation_owner;
};

struct Spawned {
    platform::UniqueHandle process;
    // None for a child started through the shell.
    platform::UniqueHandle thread;
    // Started through the shell with administrator rights: running already, not suspended,
    // writing to none of the handles it was given, and out of our reach (no job takes it).
    bool elevated { false };
};

// What CreateProcessW fails with for a program that needs administrator rights
// (ERROR_ELEVATION_REQUIRED, which the toolchain's headers lack).
constexpr DWORD ELEVATION_REQUIRED = 740;

// The CreateProcessW step of spawn_process, in a file of its own, so that a test program can put
// its own in its place: one that answers ERROR_ELEVATION_REQUIRED as Windows does for a program
// that needs administrator rights.
BOOL create_process(wchar_t const* application, wchar_t* command_line, DWORD flags, void* environment,
    STARTUPINFOW* startup, PROCESS_INFORMATION* info);

// Starts the child without a console window, with our environment but the variables a child must
// never see, and no handle of ours but the three it is given. A bare program name is looked up on
// PATH alone; a batch file is never given arguments. The error's message is the operating system's
// error text, or ours for a refused batch file. The caller waits while the shell asks for
// administrator rights.
ErrorOr<Spawned> spawn_process(SpawnOptions const& options);

}
