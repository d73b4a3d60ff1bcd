#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {

// `argument` written so that CommandLineToArgvW and the C run time's argument parser both read it
// back as one argument, unchanged: quoted when empty or holding a blank, a tab, a line break or a
// quote, with each quote and each run of backslashes before a quote or the closing quote escaped.
std::string quote_argument(std::string_view argument);

// The command line of a child: the program's path in quotes (the first word is read by rules of its
// own, which no escape reaches, and a path holds no quote), then each argument quoted.
std::string command_line_text(std::string_view program, std::vector<std::string> const& args);

}
