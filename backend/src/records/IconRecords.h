/*
 * Holds the plain data passed around an icon refetch: the app asked for, the resulting counts and
 * the running progress, with counters that start at zero.
 */
#pragma once

#include <records/Source.h>

#include <cstdint>
#include <optional>
#include <string>

namespace marl::records {

// One app whose icon the front-end wants refetched.
struct IconItem {
    Source source { Source::Winget };
    std::string id;
    std::optional<std::string> homepage;
    std::optional<std::string> game_name;

    bool operator==(IconItem const&) const = default;
};

struct RefetchResult {
    std::uint32_t fetched { 0 };
    std::uint32_t failed { 0 };
};

struct IconProgress {
    std::uint64_t current { 0 };
    std::uint64_t total { 0 };
};

}
