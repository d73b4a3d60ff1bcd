#pragma once

#include <core/Error.h>

#include <cstdint>
#include <string>
#include <vector>

namespace marl::app {

// Runs the program without a display: the commands and the front-end served on 127.0.0.1.
// Prints "Marl is serving on http://127.0.0.1:PORT/?token=TOKEN" once listening, then runs
// until asked to exit (the window destroyed, a restart, the tray's quit: 0; the stop signals of
// platform/StopSignal.h: 0),
// then ends the process with that code at once, without waiting for the jobs that still run.
// Answers 101 only when it cannot start (a bad token, a port in use). `token` is the run's token
// as start-up took it from the environment. One instance runs per user, as with the window: a
// second start while one runs (either way) hands `arguments` (the program's own path first) to it
// and answers 0 without serving.
int run_serve(std::uint16_t port, ErrorOr<std::string> token, std::vector<std::string> arguments);

}
