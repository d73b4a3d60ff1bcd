#pragma once

#include <commands/Call.h>
#include <commands/Context.h>
#include <commands/Requests.h>

#include <span>
#include <string_view>

namespace marl::runtime {
class Runtime;
}

namespace marl::commands {

// Matches the call's name against the commands, exactly and case-sensitively. On a match the
// call is moved into a task of its own on the run time, which reads the arguments, runs the
// command and answers exactly once; the caller never waits. No match: answers false and
// leaves the call untouched, for the transport to answer "Command {} not found".
bool dispatch_command(runtime::Runtime& runtime, Call& call);

// One command: its name, its body, the request it reads and the page's type of its answer.
struct Command {
    std::string_view name;
    Body body;
    RequestShape request;
    std::string_view answer;
};

// Every command, for those that describe the page's contract.
std::span<Command const> commands();

// Whether `name` is one of the commands, by the same exact match.
bool is_command(std::string_view name);

}
