#include <runner/ChildEnvironment.h>

#include <core/Text.h>

#include <array>

namespace marl::runner::detail {

namespace {

// The loopback token lets whoever holds it drive the program; installers and managers' scripts
// have no business with it.
constexpr std::array<std::string_view, 1> WITHHELD_VARIABLES { "MARL_SERVE_TOKEN" };

}

bool is_withheld_variable(std::string_view entry)
{
    for (auto name : WITHHELD_VARIABLES) {
        if (entry.size() > name.size() && entry[name.size()] == '='
            && equals_ignoring_ascii_case(entry.substr(0, name.size()), name))
            return true;
    }
    return false;
}

}
