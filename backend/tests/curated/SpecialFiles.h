#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace marl::curated::test {

// A file that is not a regular one, which the catalog reader must refuse without reading it.
struct SpecialFile {
    std::string name;
    std::filesystem::path path;
};

// The system's kinds of special file, made in `folder` where one must be made.
std::vector<SpecialFile> special_files(std::filesystem::path const& folder);

}
