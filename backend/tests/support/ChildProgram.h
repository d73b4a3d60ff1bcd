#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marl::testing {

// The system's polite requests to end a program. Linux: SIGTERM and SIGINT. Windows: for both,
// WM_CLOSE to the program's top-level windows, as `taskkill` without /F sends it to a program
// that has no console (a program of the graphical subsystem started with pipes has none).
enum class StopRequest {
    Terminate,
    Interrupt,
};

// A program a test starts as tools outside the project start it: with these arguments and the
// test's environment, standard input from nothing, standard output and error each through a pipe
// of the test's. Still running at the end of the scope, it is killed and waited for. A program
// that cannot be started fails the test.
class ChildProgram {
public:
    ChildProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments);
    ~ChildProgram();
    ChildProgram(ChildProgram const&) = delete;
    ChildProgram& operator=(ChildProgram const&) = delete;

    // The next line of standard output or error with its "\n"; the rest without one at the end
    // of the stream; "" once nothing more can come. Waits as long as the program keeps it open.
    std::string output_line();
    std::string error_line();

    void stop(StopRequest request);

    // The exit code (a signal's end: 128 plus its number), or -1 if the program is still running
    // after `limit` (a safeguard, not a measurement).
    int wait(std::chrono::seconds limit);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}
