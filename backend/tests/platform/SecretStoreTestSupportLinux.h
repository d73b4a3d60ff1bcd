#pragma once

#include <platform/SecretStore.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace marl::platform::testing {

inline std::string file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(std::filesystem::path const& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of a path itself (a symbolic link is not followed).
inline unsigned mode_of(std::filesystem::path const& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The files under `root` whose bytes hold `needle`, one path a line.
inline std::string files_holding(std::filesystem::path const& root, std::string_view needle)
{
    std::string found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && file_text(it->path()).find(needle) != std::string::npos)
            found += it->path().string() + "\n";
    }
    return found;
}

// Each test names its own secret, so that no case sees another's.
inline std::string secret_id()
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("test-") + test->test_suite_name() + "-" + test->name();
}

}
