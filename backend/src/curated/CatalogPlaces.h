#pragma once

#include <core/Error.h>

#include <filesystem>
#include <optional>

namespace marl::curated {

// The user's edited catalog in the roaming folder; fails with the folder's "unknown path".
ErrorOr<std::filesystem::path> user_catalog_path();

// custom-catalog.json in the roaming folder; none when that folder cannot be had. Creates nothing.
std::optional<std::filesystem::path> custom_catalog_path();

// curated-remote.json in the local folder; none when that folder cannot be had. Creates the local
// folder first (a failure to do so is ignored: reading the file then finds nothing).
std::optional<std::filesystem::path> remote_catalog_path();

// The places a base catalog is looked for when no custom catalog is stored, before the built-in
// catalog: the source tree's curated.json, then curated.json in the resource folder.
struct CandidatePlaces {
    std::optional<std::filesystem::path> source_tree_catalog;
    std::optional<std::filesystem::path> resource_catalog;
};

// The source tree as fixed when the program was built (left out of release builds, so a file
// planted at a build machine's path can never stand in for an installed program's catalog), and
// the folder the program runs from.
CandidatePlaces default_candidate_places();

}
