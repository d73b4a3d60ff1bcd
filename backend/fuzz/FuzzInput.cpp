/*
 * Prints the broken property to stderr, then aborts the process.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace marl::fuzz {

void property_failed(char const* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}
