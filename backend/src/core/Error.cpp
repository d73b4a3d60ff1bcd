/*
 * Prints the failed MUST expression and its message to stderr, then aborts.
 */
#include <core/Error.h>

#include <cstdio>
#include <cstdlib>

namespace marl::detail {

void must_failed(char const* expression, std::string const& message)
{
    std::fprintf(stderr, "MUST(%s) failed: %s\n", expression, message.c_str());
    std::abort();
}

}
