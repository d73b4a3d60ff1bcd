#pragma once

// The check every command passes before a process is started; only the runner's sources include
// this header.

#include <core/Error.h>

#include <span>
#include <string>
#include <string_view>

namespace marl::runner::detail {

// The system reads a program's path, its arguments and its environment entries as texts ended by
// a NUL, so one inside would silently cut the text there (an id "a\0--force" would reach the
// program as "a"). Refuses the command before anything is started: "argument 2 holds a NUL
// character, ...". Nothing is quoted, an environment entry's value may be a secret.
ErrorOr<void> refuse_nul(
    std::string_view program, std::span<std::string const> args, std::span<std::string const> environment);

}
