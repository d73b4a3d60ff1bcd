#include <assets/EmbeddedFile.h>
#include <curated/CatalogKey.h>
#include <records/CuratedJson.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

using marl::records::CuratedApp;
using marl::records::Source;

struct Category {
    std::string_view id, title;
    std::size_t apps;
};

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

constexpr std::array<std::string_view, 10> TAGS { "free", "open source", "local-first", "privacy", "freemium",
    "paid", "firefox", "chromium", "peer-to-peer", "ai" };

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
    ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
    auto const& catalog = parsed.value();

    EXPECT_EQ(catalog.version, 5u);
    ASSERT_EQ(catalog.categories.size(), CATEGORIES.size());
    std::size_t total = 0;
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
            EXPECT_EQ(app.source, Source::Winget);
            EXPECT_FALSE(app.id.empty());
            EXPECT_TRUE(keys.insert(marl::curated::catalog_key(app)).second) << "shares its catalog key";
            EXPECT_TRUE(app.name && !app.name->empty());
            EXPECT_TRUE(app.description && !app.description->empty());
            EXPECT_TRUE(is_https(app.homepage));
            for (auto const* optional : { &app.icon, &app.donate, &app.release_notes }) {
                if (*optional) {
                    EXPECT_TRUE(is_https(*optional)) << **optional;
                }
            }
            EXPECT_GE(app.tags.size(), 1u);
            EXPECT_LE(app.tags.size(), 5u);
            for (auto const& tag : app.tags)
                EXPECT_NE(std::find(TAGS.begin(), TAGS.end(), tag), TAGS.end()) << tag;
            EXPECT_LE(app.alternates.size(), 3u);
            for (auto const& variant : app.alternates) {
                EXPECT_TRUE(variant.source == Source::Choco || variant.source == Source::Scoop
                    || variant.source == Source::MsStore);
                EXPECT_FALSE(variant.id.empty());
            }
            EXPECT_FALSE(app.custom);
        }
    }
    EXPECT_EQ(total, 204u);
}
