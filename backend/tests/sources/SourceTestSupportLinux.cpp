#include "SourceTestSupport.h"

#include <fmt/format.h>

namespace marl::test {

void install_fake_tool(std::filesystem::path const& folder, std::string const& name)
{
    // Only absolute paths inside: PATH holds the tool's folder alone.
    auto const script = folder / name;
    write_file(script,
        fmt::format(R"sh(#!/bin/sh
cd '{}' || exit 98
: > ran
: > args
for a in "$@"; do printf '%s\0' "$a" >> args; done
/bin/cat output 2>/dev/null
exit "$(/bin/cat exit-code 2>/dev/null || echo 0)"
)sh",
            folder.string()));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// The program reads the simulator's file itself.
MachineRegistry::~MachineRegistry() = default;

void MachineRegistry::add(std::string_view)
{
}

}
