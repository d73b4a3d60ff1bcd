#pragma once

// The one place where a process is started on Linux; only the runner's Linux sources include
// this header.

#include <core/Error.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace marl::runner::detail {

enum class ProcessGroup {
    // A process group of its own, so that the group can be killed as one.
    Own,
    // A session of its own (and so a group too), cut off from our terminal: for a program that
    // outlives us.
    Session,
};

struct SpawnOptions {
    std::string program;
    std::vector<std::string> args;
    // The child's standard output and error; -1 puts /dev/null there. Standard input is always
    // /dev/null: a child must never wait on a terminal or on our own input.
    int stdout_fd { -1 };
    int stderr_fd { -1 };
    ProcessGroup group { ProcessGroup::Own };
};

// Starts the child with the default signal actions, no signal blocked and our environment without
// the variables a child must never see. Looks `program` up on the search path unless it holds a
// slash; no shell is involved. Answers its pid, which the caller must reap; the error's message is
// the operating system's error text.
ErrorOr<pid_t> spawn_process(SpawnOptions const& options);

// Our environment as the child gets it: every entry but the loopback token's.
std::vector<std::string> child_environment();

}
