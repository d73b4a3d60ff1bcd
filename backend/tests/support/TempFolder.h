#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace marl::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the scope. The name is random, so suites running side by side never share one.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "marl-test")
    {
        std::random_device entropy;
        std::uniform_int_distribution<unsigned> digit(0, 15);
        auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name(prefix);
            name += '-';
            for (int i = 0; i < 12; ++i)
                name += "0123456789abcdef"[digit(entropy)];
            std::error_code error;
            if (std::filesystem::create_directory(base / name, error)) {
                m_path = base / name;
                return;
            }
        }
        ADD_FAILURE() << "no temporary folder could be made under " << base.string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::filesystem::path const& part) const { return m_path / part; }

private:
    std::filesystem::path m_path;
};

}
