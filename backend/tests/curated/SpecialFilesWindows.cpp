/*
 * Names the null device, which needs no making, so the folder goes unused.
 */
#include "SpecialFiles.h"

namespace marl::curated::test {

std::vector<SpecialFile> special_files(std::filesystem::path const&)
{
    return { { "the null device", "NUL" } };
}

}
