#pragma once

#include <filesystem>
#include <string>

namespace marl::curated::test {

// Empty when only the user the suite runs as may read the file (Linux: no group or other bits;
// Windows: no entry of its DACL allows anyone but that user and the system); else what lets
// others in.
std::string others_access(std::filesystem::path const& file);

}
