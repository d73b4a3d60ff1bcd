#pragma once

#include <cstdint>

namespace marl::app {

// Runs the program without a display: the commands and the front-end served on 127.0.0.1.
// Prints "Marl is serving on http://127.0.0.1:PORT/?token=TOKEN" once listening, then runs
// until asked to exit (or SIGTERM/SIGINT) and answers the exit code.
int run_serve(std::uint16_t port);

}
