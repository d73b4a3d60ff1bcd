#pragma once

// What a child's environment leaves out; only the runner's sources include this header.

#include <string_view>

namespace marl::runner::detail {

// True for the entry ("NAME=value") of a variable that no child is given. Names are compared
// without regard to ASCII case, as Windows reads them.
bool is_withheld_variable(std::string_view entry);

}
