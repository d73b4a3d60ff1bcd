#pragma once

#include <records/Source.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marl::records {

// The package of a curated app in one other source.
struct CuratedVariant {
    Source source { Source::Winget };
    std::string id;

    bool operator==(CuratedVariant const&) const = default;
};

// One recommended app. Field order is the written key order and the array-form order.
struct CuratedApp {
    std::string id;
    Source source { Source::Winget };
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> homepage;
    std::optional<std::string> icon;
    std::vector<CuratedVariant> alternates;
    std::vector<std::string> tags;
    std::optional<std::string> donate;
    std::optional<std::string> release_notes;
    bool custom { false };

    bool operator==(CuratedApp const&) const = default;
};

struct CuratedCategory {
    std::string id;
    std::string title;
    std::vector<CuratedApp> apps;

    bool operator==(CuratedCategory const&) const = default;
};

// A whole catalog: a higher version is a newer catalog.
struct CuratedFile {
    std::uint32_t version { 0 };
    std::vector<CuratedCategory> categories;

    bool operator==(CuratedFile const&) const = default;
};

}
