#pragma once

namespace marl::platform {

// Standard output and error write their bytes as given, "\n" included. On Windows the C run time
// would write "\r\n", and the lines that tools read from the program (the address line of
// `--serve`) would differ from the Linux program's.
void write_output_as_given();

// For a run that reports on standard output and error (`--serve`, `--version`). The program is
// of Windows' graphical subsystem, so it gets no console of its own: the streams its caller
// handed over (a pipe, a file) stay as they are; when the caller runs in a console, the run
// joins that console, for the streams not handed over and for the console's stop requests
// (Ctrl+C, Ctrl+Break, its close); with neither, the run has no console and writes nowhere.
// Nothing to do on Linux, where the streams are always the caller's. Before
// write_output_as_given(), which sets up the streams this leaves.
void join_caller_console();

}
