#include <curated/BaseCatalog.h>

#include <assets/EmbeddedFile.h>
#include <curated/CatalogFile.h>
#include <curated/CustomCatalog.h>
#include <records/CuratedJson.h>

namespace marl::curated {

namespace {

records::CuratedFile candidate_catalog(CandidatePlaces const& places)
{
    if (places.source_tree_catalog) {
        if (auto catalog = read_catalog_file(*places.source_tree_catalog))
            return std::move(*catalog);
    }
    if (places.resource_catalog) {
        if (auto catalog = read_catalog_file(*places.resource_catalog))
            return std::move(*catalog);
    }
    return builtin_catalog();
}

}

records::CuratedFile builtin_catalog()
{
    // The embedded catalog is the source tree's, which the suites read: one that does not read is
    // a fault of the build.
    return MUST(records::curated_file_from_json(assets::builtin_catalog()));
}

records::CuratedFile load_base_catalog()
{
    return load_base_catalog(default_candidate_places());
}

records::CuratedFile load_base_catalog(CandidatePlaces const& places)
{
    if (auto custom = load_custom_catalog())
        return std::move(custom->catalog);

    auto candidate = candidate_catalog(places);
    if (auto path = remote_catalog_path()) {
        // Equal versions go to the download: the maker signed it after this program was built.
        if (auto downloaded = read_catalog_file(*path);
            downloaded && downloaded->version >= candidate.version)
            return std::move(*downloaded);
    }
    return candidate;
}

}
