#pragma once

namespace marl::app {

// Runs the program and answers its exit code.
int run_app(int argc, char** argv);

}
