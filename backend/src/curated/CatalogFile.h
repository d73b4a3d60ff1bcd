#pragma once

#include <core/Error.h>
#include <records/Curated.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace marl::curated {

// The catalog in a file of UTF-8 JSON text. A file that cannot be read (missing, no access, a
// folder, not UTF-8) answers none silently; one that reads but does not parse answers none after
// the line "curated.json at {path} is invalid: {reason}" on standard error.
std::optional<records::CuratedFile> read_catalog_file(std::filesystem::path const& path);

// A catalog file is read up to the size of a downloaded catalog, and no further.
constexpr std::size_t CATALOG_FILE_LIMIT = 32 * 1024 * 1024;

// The refusal of a catalog file's `text` that would be written but never read back, being over
// CATALOG_FILE_LIMIT: "Couldn't save the catalog: it would take 38.2 MiB, …". None for one that fits.
std::optional<Error> oversized_catalog(std::string_view text);

}
