#pragma once

#include <core/Error.h>
#include <core/EventSink.h>
#include <runner/CommandLine.h>

#include <cstdint>
#include <optional>

namespace marl::runner {

// Starts a program that outlives the call, and may outlive us too (a browser, the program itself
// started again): standard input, output and error on /dev/null (NUL on Windows), a session and
// process group of its own (on Windows a process group, and no job), the default signal actions,
// and our environment without the loopback token. On Linux a thread of its own reaps it when it
// ends, so nobody waits for it. The error's message is the operating
// system's error text.
ErrorOr<void> start_detached(CommandLine const& command);

// Runs `command` to its end on the calling thread, which it blocks (a caller on a thread that may
// wait, such as the updater's installer run), and answers its exit code: 128 + the signal's number
// for a child that a signal ended. Started as start_detached starts a program, output and error
// discarded. The error's message is the operating system's error text. With `elevation_owner`,
// a program that Windows starts only with administrator rights is started through the system's
// prompt for them, in front of that window.
ErrorOr<std::int32_t> run_to_exit(
    CommandLine const& command, std::optional<NativeWindow> elevation_owner = std::nullopt);

}
