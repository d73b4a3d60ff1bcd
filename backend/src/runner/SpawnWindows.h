#pragma once

// The one place where a process is started on Windows; only the runner's Windows sources include
// this header.

#include <core/Error.h>
#include <platform/UniqueHandleWindows.h>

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
};

struct Spawned {
    platform::UniqueHandle process;
    platform::UniqueHandle thread;
};

// Starts the child without a console window, with our environment but the variables a child must
// never see, and no handle of ours but the three it is given. A bare program name is looked up on
// PATH alone; a batch file is never given arguments. The error's message is the operating system's
// error text, or ours for a refused batch file.
ErrorOr<Spawned> spawn_process(SpawnOptions const& options);

}
