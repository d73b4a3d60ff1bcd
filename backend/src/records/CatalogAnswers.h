#pragma once

#include <records/Curated.h>

#include <cstdint>
#include <string>

namespace marl::records {

// The user's own catalog as stored between runs, with where it came from.
struct CustomCatalog {
    std::string source;
    bool is_url { false };
    CuratedFile catalog;

    bool operator==(CustomCatalog const&) const = default;
};

struct CatalogInfo {
    std::string source;
    bool is_url { false };
    std::uint32_t version { 0 };
    std::uint64_t app_count { 0 };

    bool operator==(CatalogInfo const&) const = default;
};

// The answer of the catalog update check; updated and available are never both true.
struct CatalogUpdate {
    bool updated { false };
    bool available { false };
    std::uint32_t version { 0 };
    std::uint64_t app_count { 0 };
    std::string message;

    bool operator==(CatalogUpdate const&) const = default;
};

}
