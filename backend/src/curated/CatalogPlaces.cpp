/*
 * Joins fixed file names to the platform's folders to say where catalogs are stored or looked for.
 * The user's edited catalog and the custom catalog share the roaming folder and are told apart by
 * name; the downloaded one goes to the local folder. Only paths are answered here: whether a file
 * stands at one is for the caller to find out.
 */
#include <curated/CatalogPlaces.h>

#include <platform/KnownFolders.h>

#include <string_view>
#include <system_error>

namespace marl::curated {

namespace {

#ifdef MARL_SOURCE_TREE_CATALOG
constexpr std::optional<std::string_view> SOURCE_TREE_CATALOG = MARL_SOURCE_TREE_CATALOG;
#else
constexpr std::optional<std::string_view> SOURCE_TREE_CATALOG = std::nullopt;
#endif

// Names both the user's edited catalog and the one in the resource folder, so the folder alone
// tells those two apart.
constexpr std::string_view CATALOG_FILE = "curated.json";
constexpr std::string_view CUSTOM_CATALOG_FILE = "custom-catalog.json";
constexpr std::string_view REMOTE_CATALOG_FILE = "curated-remote.json";

}

ErrorOr<std::filesystem::path> user_catalog_path()
{
    return TRY(platform::roaming_folder()) / CATALOG_FILE;
}

std::optional<std::filesystem::path> custom_catalog_path()
{
    auto folder = platform::roaming_folder();
    if (folder.is_error())
        return std::nullopt;
    return folder.value() / CUSTOM_CATALOG_FILE;
}

std::optional<std::filesystem::path> remote_catalog_path()
{
    auto folder = platform::local_folder();
    if (folder.is_error())
        return std::nullopt;
    // Passing an error code makes a failed creation report here instead of throwing.
    std::error_code ignored;
    std::filesystem::create_directories(folder.value(), ignored);
    return folder.value() / REMOTE_CATALOG_FILE;
}

CandidatePlaces default_candidate_places()
{
    CandidatePlaces places;
    if (SOURCE_TREE_CATALOG)
        places.source_tree_catalog = std::filesystem::path(*SOURCE_TREE_CATALOG);
    if (auto folder = platform::resource_folder())
        places.resource_catalog = *folder / CATALOG_FILE;
    return places;
}

}
