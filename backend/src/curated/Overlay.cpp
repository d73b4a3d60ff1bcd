#include <curated/Overlay.h>

#include <core/Utf8.h>
#include <curated/BaseCatalog.h>
#include <curated/CatalogFile.h>
#include <curated/CatalogKey.h>
#include <curated/CatalogPlaces.h>
#include <platform/Environment.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace marl::curated {

namespace {

// The file named by MARL_CURATED, when that is set to valid Unicode and the file reads.
std::optional<records::CuratedFile> curated_override()
{
    auto value = platform::environment_variable("MARL_CURATED");
    if (!value || !is_valid_utf8(*value))
        return std::nullopt;
    // From UTF-8 whatever the system's code page.
    return read_catalog_file(std::filesystem::path(std::u8string(value->begin(), value->end())));
}

}

records::CuratedFile overlay_user_apps(records::CuratedFile base, records::CuratedFile const& user)
{
    // Where the first base app of each key stands. Replacing an app keeps its key and appending
    // adds only keys the base lacks, so these places stay right throughout.
    std::map<CatalogKey, std::pair<std::size_t, std::size_t>> base_places;
    for (std::size_t c = 0; c < base.categories.size(); ++c) {
        auto const& apps = base.categories[c].apps;
        for (std::size_t a = 0; a < apps.size(); ++a)
            base_places.try_emplace(catalog_key(apps[a]), c, a);
    }
    std::set<CatalogKey> appended;

    for (auto const& category : user.categories) {
        for (auto const& app : category.apps) {
            if (!app.custom)
                continue;
            auto key = catalog_key(app);
            if (auto place = base_places.find(key); place != base_places.end()) {
                auto [c, a] = place->second;
                base.categories[c].apps[a] = app;
                continue;
            }
            if (!appended.insert(std::move(key)).second)
                continue;
            auto target = std::find_if(base.categories.begin(), base.categories.end(),
                [&](records::CuratedCategory const& existing) { return existing.id == category.id; });
            if (target == base.categories.end()) {
                base.categories.push_back(records::CuratedCategory { category.id, category.title, {} });
                target = std::prev(base.categories.end());
            }
            target->apps.push_back(app);
        }
    }
    return base;
}

records::CuratedFile load_curated()
{
    if (auto catalog = curated_override())
        return std::move(*catalog);

    auto base = load_base_catalog();
    auto path = user_catalog_path();
    if (path.is_error())
        return base;
    auto user = read_catalog_file(path.value());
    if (!user)
        return base;
    return overlay_user_apps(std::move(base), *user);
}

}
