#pragma once

#include <core/Error.h>
#include <runner/CommandLine.h>
#include <runtime/Task.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::sources {

// winget as the two sources that speak to it (its own packages and the Store's) start it.

// Whether winget is there to run: it answers `winget --version`.
runtime::Task<bool> winget_answers();

// winget's output for `args`, captured.
runtime::Task<ErrorOr<std::string>> run_winget(std::vector<std::string> args);

// winget's command line for `verb` on the package `id` (matched exactly), with `options`; refused
// when `id` would be read as an option.
ErrorOr<runner::CommandLine> winget_package_command(
    std::string_view verb, std::string const& id, std::vector<std::string> options);

}
