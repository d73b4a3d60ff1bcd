#pragma once

#include <filesystem>
#include <string>

namespace marl::curated::test {

// Empty when only the user the suite runs as may read the file (Linux: no group or other bits;
// Windows: a protected DACL whose one entry allows that user); else what lets others in.
std::string others_access(std::filesystem::path const& file);

}
