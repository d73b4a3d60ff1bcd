/*
 * Decides which apps of a submitted catalog are the user's own by comparing them with the base
 * catalog, then writes the whole marked catalog to the user's file. Unchanged base apps are saved
 * too, but with `custom` false, and the overlay skips those on loading, so a newer base catalog
 * can still change them.
 */
#include <curated/Save.h>

#include <curated/BaseCatalog.h>
#include <curated/CatalogFile.h>
#include <curated/CatalogKey.h>
#include <curated/CatalogPlaces.h>
#include <platform/Files.h>
#include <records/CuratedJson.h>

#include <map>
#include <system_error>
#include <tuple>
#include <utility>

namespace marl::curated {

namespace {

// Equal in everything the user can edit; `custom` is what is being decided.
bool same_app(records::CuratedApp const& a, records::CuratedApp const& b)
{
    auto fields = [](records::CuratedApp const& app) {
        // References, not copies. A field missing from this list would let an edit to it pass as
        // unchanged, and the overlay would then drop that edit on the next load.
        return std::tie(app.source, app.id, app.name, app.description, app.homepage, app.icon, app.alternates,
            app.tags, app.donate, app.release_notes);
    };
    return fields(a) == fields(b);
}

}

records::CuratedFile mark_user_apps(records::CuratedFile submitted, records::CuratedFile const& base)
{
    // Points into `base`, which must stay alive and unmodified while the index is used.
    std::map<CatalogKey, records::CuratedApp const*> index;
    for (auto const& category : base.categories) {
        for (auto const& app : category.apps)
            index.insert_or_assign(catalog_key(app), &app);
    }
    for (auto& category : submitted.categories) {
        for (auto& app : category.apps) {
            auto found = index.find(catalog_key(app));
            // The key ignores case but same_app does not: "git.git" finds a base app "Git.Git",
            // yet is marked custom because the ids differ as written.
            app.custom = found == index.end() || !same_app(app, *found->second);
        }
    }
    return submitted;
}

ErrorOr<void> save_curated_file(records::CuratedFile const& submitted)
{
    auto base = load_base_catalog();
    auto marked = mark_user_apps(submitted, base);
    auto path = TRY(user_catalog_path());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return Error::from_string(platform::os_error_text(error), ErrorKind::Io);
    auto text = records::curated_file_to_json(marked, json::Form::Pretty);
    // Never answer success for a file the next read would pass over.
    if (auto refused = oversized_catalog(text))
        return std::move(*refused);
    return platform::replace_file(path, text);
}

}
