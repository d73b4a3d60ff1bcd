#pragma once

#include <records/Curated.h>

#include <compare>
#include <string>
#include <string_view>

namespace marl::curated {

// What makes two catalog apps the same app: the source, and the id without the Unicode white
// space at its ends, lower-cased by the full Unicode mapping (one character may become several).
struct CatalogKey {
    records::Source source { records::Source::Winget };
    std::string id;

    auto operator<=>(CatalogKey const&) const = default;
};

CatalogKey catalog_key(records::Source source, std::string_view id);
CatalogKey catalog_key(records::CuratedApp const& app);

}
