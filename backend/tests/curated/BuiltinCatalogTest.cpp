/*
 * Checks the contents of the catalog embedded in the program, not the code that chooses between
 * catalogs. The first test parses it and holds every category and app against fixed tables and
 * rules: order, titles, counts, unique keys, https addresses, known tags and permitted alternates.
 * The second looks up a few apps by display name and compares their exact package ids. A
 * deliberate change to the catalog therefore usually needs a matching change to the tables or
 * numbers here.
 */
#include <assets/EmbeddedFile.h>
#include <curated/CatalogKey.h>
#include <records/CuratedJson.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using marl::records::CuratedApp;
using marl::records::Source;

// What is expected of one category; apps is the number of entries, not a list of them.
struct Category {
    std::string_view id, title;
    std::size_t apps;
};

// Compared by index, so the order of the rows is part of the expectation. The counts add up to
// 204, the total checked at the end of the first test.
constexpr std::array<Category, 12> CATEGORIES { {
    { "browsers", "Browsers", 10 },
    { "communication", "Communication", 16 },
    { "productivity", "Productivity", 16 },
    { "documents", "Documents", 5 },
    { "dev", "Developer Tools", 31 },
    { "security", "Privacy & Security", 16 },
    { "remote", "Remote & Network", 6 },
    { "media", "Media", 18 },
    { "creative", "Creative", 17 },
    { "gaming", "Gaming", 19 },
    { "personalization", "Personalization", 11 },
    { "utilities", "Utilities", 39 },
} };

// The complete set of tags an app may carry. They are compared exactly, so another spelling or
// letter case counts as unknown.
constexpr std::array<std::string_view, 10> TAGS { "free", "open source", "local-first", "privacy", "freemium",
    "paid", "firefox", "chromium", "peer-to-peer", "ai" };

// Ids that the managers' public indexes no longer publish under this name (withdrawn at the
// maker's request, renamed, a new major version), or that name another product or major version
// than the app's primary. scripts/check-catalog.py holds the same list.
struct Published {
    Source source;
    std::string_view id;
};
// An id is listed together with its source because the same name can be fine elsewhere: python is
// refused for Choco and Scoop, but the list says nothing about it for other sources.
constexpr Published STALE_IDS[] = {
    { Source::Winget, "Typora.Typora" },
    { Source::Winget, "Armin2208.WindowsAutoNightMode" },
    { Source::Winget, "TimKosse.FileZilla.Client" },
    { Source::Winget, "RustDesk.RustDesk" },
    { Source::Winget, "Ryochan7.DS4Windows" },
    { Source::Winget, "ScooterSoftware.BeyondCompare.4" },
    { Source::Scoop, "prismlauncher" },
    { Source::MsStore, "9NBLGGH4VVNH" },
    { Source::Choco, "python" },
    { Source::Scoop, "python" },
};

// Both parts must match exactly. Choco's python is stale, while Choco's python313 is not.
bool is_stale(Source source, std::string_view id)
{
    return std::any_of(std::begin(STALE_IDS), std::end(STALE_IDS),
        [&](Published const& stale) { return stale.source == source && stale.id == id; });
}

// The prefix is 8 characters long, so the size test asks for at least one character after it. An
// absent address counts as a failure, so callers with an optional field must check that it is
// present first.
bool is_https(std::optional<std::string> const& address)
{
    return address && address->starts_with("https://") && address->size() > 8;
}

}

// The catalog the program carries must read through the same reader as any other catalog file,
// and be the complete built-in catalog.
TEST(BuiltinCatalog, ParsesAsTheCompleteCatalog)
{
    auto parsed = marl::records::curated_file_from_json(marl::assets::builtin_catalog());
    // Stops the test here, because value() below needs a successful parse.
    ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
    auto const& catalog = parsed.value();

    EXPECT_EQ(catalog.version, 5u);
    // Has to be an ASSERT: the loop uses the same index for the table and the catalog, and with
    // fewer categories it would read past the end.
    ASSERT_EQ(catalog.categories.size(), CATEGORIES.size());
    std::size_t total = 0;
    // Declared outside the loop so that an app listed in two different categories is caught as
    // well as one repeated within a category.
    std::set<marl::curated::CatalogKey> keys;
    for (std::size_t c = 0; c < CATEGORIES.size(); ++c) {
        auto const& category = catalog.categories[c];
        SCOPED_TRACE(category.id);
        EXPECT_EQ(category.id, CATEGORIES[c].id);
        EXPECT_EQ(category.title, CATEGORIES[c].title);
        EXPECT_EQ(category.apps.size(), CATEGORIES[c].apps);
        total += category.apps.size();

        for (CuratedApp const& app : category.apps) {
            SCOPED_TRACE(app.id);
            // Winget unless the maker withdrew the app from there.
            EXPECT_NE(app.source, Source::Local);
            EXPECT_FALSE(app.id.empty());
            EXPECT_FALSE(is_stale(app.source, app.id)) << "no longer published";
            // insert reports false when the key is already present. Keys ignore letter case and
            // surrounding white space, so Git.Git and git.git from the same source would clash
            // here even though their ids differ as text.
            EXPECT_TRUE(keys.insert(marl::curated::catalog_key(app)).second) << "shares its catalog key";
            EXPECT_TRUE(app.name && !app.name->empty());
            EXPECT_TRUE(app.description && !app.description->empty());
            EXPECT_TRUE(is_https(app.homepage));
            // These three may be missing, but must be https addresses when present. The homepage
            // above is required.
            for (auto const* optional : { &app.icon, &app.donate, &app.release_notes }) {
                if (*optional) {
                    EXPECT_TRUE(is_https(*optional)) << **optional;
                }
            }
            EXPECT_GE(app.tags.size(), 1u);
            EXPECT_LE(app.tags.size(), 5u);
            for (auto const& tag : app.tags)
                EXPECT_NE(std::find(TAGS.begin(), TAGS.end(), tag), TAGS.end()) << tag;
            // Three equals the number of sources accepted for an alternate below: Choco, Scoop and
            // MsStore.
            EXPECT_LE(app.alternates.size(), 3u);
            for (auto const& variant : app.alternates) {
                EXPECT_TRUE(variant.source == Source::Choco || variant.source == Source::Scoop
                    || variant.source == Source::MsStore);
                EXPECT_FALSE(variant.id.empty());
                // Narrows the choice further: an app whose primary is Choco can have alternates
                // from Scoop and MsStore alone.
                EXPECT_NE(variant.source, app.source) << variant.id << " is in the primary's own source";
                EXPECT_FALSE(is_stale(variant.source, variant.id)) << variant.id << " is no longer published";
            }
            EXPECT_FALSE(app.custom);
        }
    }
    // The counts per category already match the table at this point. The fixed total also catches
    // the table and the catalog being changed together.
    EXPECT_EQ(total, 204u);
}

// The corrected entries, so that a stale copy of the catalog cannot slip back unnoticed.
TEST(BuiltinCatalog, NamesThePublishedPackages)
{
    auto catalog = marl::records::curated_file_from_json(marl::assets::builtin_catalog());
    ASSERT_FALSE(catalog.is_error()) << catalog.error().message;
    // Holds pointers into the parsed catalog, which must stay alive and unchanged while the map is
    // used. If two apps shared a name the later one would replace the earlier, and apps without a
    // name would all fall under the empty string.
    std::map<std::string, CuratedApp const*> by_name;
    for (auto const& category : catalog->categories) {
        for (auto const& app : category.apps)
            by_name[app.name.value_or("")] = &app;
    }
    // Reduces the alternates to pairs of source and id, which compare directly with the expected
    // list. Their order is kept and therefore checked too.
    auto variants = [](CuratedApp const& app) {
        std::vector<std::pair<Source, std::string>> out;
        for (auto const& variant : app.alternates)
            out.emplace_back(variant.source, variant.id);
        return out;
    };
    using Variants = std::vector<std::pair<Source, std::string>>;
    struct Case {
        std::string name;
        Source source;
        std::string id;
        Variants alternates;
    };
    // An empty list of alternates is an expectation of its own: adding one to DS4Windows, for
    // example, fails the test.
    Case const cases[] = {
        { "Typora", Source::Winget, "appmakes.Typora",
            { { Source::Choco, "typora" }, { Source::Scoop, "typora" } } },
        { "Auto Dark Mode", Source::Winget, "ArminOsaj.AutoDarkMode", {} },
        { "FileZilla", Source::Choco, "filezilla", { { Source::Scoop, "filezilla" } } },
        { "RustDesk", Source::Choco, "rustdesk", { { Source::Scoop, "rustdesk" } } },
        { "DS4Windows", Source::Scoop, "ds4windows", {} },
        { "Prism Launcher", Source::Winget, "PrismLauncher.PrismLauncher",
            { { Source::Choco, "prismlauncher" }, { Source::Scoop, "games/prismlauncher" } } },
        { "VLC media player", Source::Winget, "VideoLAN.VLC",
            { { Source::Choco, "vlc" }, { Source::Scoop, "vlc" }, { Source::MsStore, "XPDM1ZW6815MQM" } } },
        { "Beyond Compare", Source::Winget, "ScooterSoftware.BeyondCompare.5", {} },
        { "Python 3.13", Source::Winget, "Python.Python.3.13",
            { { Source::Choco, "python313" }, { Source::Scoop, "versions/python313" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const found = by_name.find(c.name);
        // Ends the test when the name is missing, since the lines below dereference the iterator.
        ASSERT_NE(found, by_name.end());
        EXPECT_EQ(found->second->source, c.source);
        EXPECT_EQ(found->second->id, c.id);
        EXPECT_EQ(variants(*found->second), c.alternates);
    }
}
