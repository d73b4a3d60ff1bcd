#pragma once

#include <filesystem>

namespace marl::test {

// An installer file in `folder` that, started as the local source starts one, prints its
// environment, one NAME=VALUE line each: a shell script on Linux, a command script on Windows.
std::filesystem::path write_environment_printer(std::filesystem::path const& folder);

}
