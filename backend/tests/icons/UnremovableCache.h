#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace marl::icons::test {

// A cache folder that cannot be removed while this lives, with the system's text for the failure;
// none when the system offers no way to make one here.
class UnremovableCache {
public:
    explicit UnremovableCache(std::filesystem::path folder);
    ~UnremovableCache();
    UnremovableCache(UnremovableCache const&) = delete;
    UnremovableCache& operator=(UnremovableCache const&) = delete;

    std::optional<std::string> const& expected() const { return m_expected; }

private:
    struct Hold;
    std::filesystem::path m_file;
    std::unique_ptr<Hold> m_hold;
    std::optional<std::string> m_expected;
};

}
