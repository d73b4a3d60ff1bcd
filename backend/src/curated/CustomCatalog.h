#pragma once

#include <core/Error.h>
#include <records/CatalogAnswers.h>

#include <optional>
#include <string_view>

namespace marl::curated {

// The stored custom catalog; none when it is absent, unreadable or damaged, without a word.
std::optional<records::CustomCatalog> load_custom_catalog();

// Reads the catalog at `source` (trimmed of Unicode white space): downloaded when `is_url`, else
// read as a file; checks that it parses and stores it with where it came from. Answers what is
// stored now. On any failure the previously stored catalog stays in force.
ErrorOr<records::CatalogInfo> set_custom_catalog(std::string_view source, bool is_url);

// Deletes the stored custom catalog. A missing one is no failure; a failed deletion answers the
// system's text alone.
ErrorOr<void> remove_custom_catalog();

}
