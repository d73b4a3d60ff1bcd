#pragma once

#include <string>
#include <vector>

namespace marl::runner {

// A program and its arguments, each handed to the child as one argument; no shell reads them.
struct CommandLine {
    std::string program;
    std::vector<std::string> args;

    bool operator==(CommandLine const&) const = default;
};

}
