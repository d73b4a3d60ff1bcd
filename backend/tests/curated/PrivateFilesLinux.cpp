/*
 * Judges the permission bits through lstat, so a symbolic link is looked at itself and not
 * followed to its target.
 */
#include "PrivateFiles.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace marl::curated::test {

std::string others_access(std::filesystem::path const& file)
{
    struct stat info { };
    if (::lstat(file.c_str(), &info) != 0)
        return "the file cannot be looked at";
    if ((info.st_mode & 077) != 0)
        return fmt::format("mode {:o}", info.st_mode & 0777);
    return {};
}

}
