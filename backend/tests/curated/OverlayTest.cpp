/*
 * Checks how overlay_user_apps merges a user's catalog into a base, with both built as JSON text
 * and parsed by file(). User apps not marked custom are ignored. A marked app whose key is in the
 * base takes that app's place, whatever category the user filed it under; one with a new key joins
 * the category of the same id, or a new category at the end. The key is the source and the id
 * together, with case and surrounding blanks of the id disregarded.
 */
#include "CuratedTestSupport.h"

#include <curated/Overlay.h>
#include <records/CuratedJson.h>

#include <gtest/gtest.h>

namespace {

using namespace marl::curated::test;

// Goes through the program's own reader, so fields that a case leaves out are filled in alike on
// both sides of a comparison.
marl::records::CuratedFile file(std::string const& json)
{
    return MUST(marl::records::curated_file_from_json(json));
}

// The name tells apart entries with equal keys, such as first and second below.
std::string custom_app(
    std::string_view id, std::string_view source = "winget", std::string_view name = "mine")
{
    return app_json(id, source, std::string(R"(,"name":")") + std::string(name) + R"(","custom":true)");
}

// Version 5 differs from the 9 in the first user file, which shows that the result keeps the
// base's version.
std::string const BASE = catalog_json(5,
    "["
        + category_json(
            "dev", "Developer Tools", app_json("Git.Git") + "," + app_json("Microsoft.VisualStudioCode"))
        + "," + category_json("media", "Media", app_json("VideoLAN.VLC")) + "]");

}

TEST(Overlay, LaysTheUsersOwnAppsOverTheBase)
{
    struct Case {
        std::string_view name;
        std::string user, expected;
    };
    // Order is part of what is checked, so expected catalogs are written out whole. In the second
    // case the user's GIT.git, filed under media, has the key of Git.Git: it takes the first place
    // in dev with its own spelling, and media gains nothing. Repeated keys go two ways: for a new
    // key the first entry stays, so category two never appears, while for a base key the last
    // entry wins and second is shown.
    Case const cases[] = {
        { "apps not marked custom change nothing",
            catalog_json(9,
                "[" + category_json("media", "Mine", app_json("Git.Git", "winget", R"(,"name":"x")")) + ","
                    + category_json("new", "New", app_json("Other.App")) + "]"),
            BASE },
        { "same key replaces the base app in its own category, id as the user wrote it",
            catalog_json(5, "[" + category_json("media", "Media", custom_app(" \u00a0GIT.git ")) + "]"),
            catalog_json(5,
                "["
                    + category_json("dev", "Developer Tools",
                        custom_app(" \u00a0GIT.git ") + "," + app_json("Microsoft.VisualStudioCode"))
                    + "," + category_json("media", "Media", app_json("VideoLAN.VLC")) + "]") },
        { "same id under another source is another app",
            catalog_json(
                5, "[" + category_json("dev", "Ignored Title", custom_app("Git.Git", "scoop")) + "]"),
            catalog_json(5,
                "["
                    + category_json("dev", "Developer Tools",
                        app_json("Git.Git") + "," + app_json("Microsoft.VisualStudioCode") + ","
                            + custom_app("Git.Git", "scoop"))
                    + "," + category_json("media", "Media", app_json("VideoLAN.VLC")) + "]") },
        { "new categories come last, ids compared exactly",
            catalog_json(5,
                "[" + category_json("mine", "Mine", custom_app("A.App")) + ","
                    + category_json("Mine", "Other Mine", custom_app("B.App")) + ","
                    + category_json("empty", "Empty", app_json("C.App")) + "]"),
            catalog_json(5,
                "["
                    + category_json("dev", "Developer Tools",
                        app_json("Git.Git") + "," + app_json("Microsoft.VisualStudioCode"))
                    + "," + category_json("media", "Media", app_json("VideoLAN.VLC")) + ","
                    + category_json("mine", "Mine", custom_app("A.App")) + ","
                    + category_json("Mine", "Other Mine", custom_app("B.App")) + "]") },
        { "a new key is appended once, where it first appears",
            catalog_json(5,
                "[" + category_json("one", "One", custom_app("A.App", "winget", "first")) + ","
                    + category_json("two", "Two", custom_app(" a.app", "winget", "second")) + "]"),
            catalog_json(5,
                "["
                    + category_json("dev", "Developer Tools",
                        app_json("Git.Git") + "," + app_json("Microsoft.VisualStudioCode"))
                    + "," + category_json("media", "Media", app_json("VideoLAN.VLC")) + ","
                    + category_json("one", "One", custom_app("A.App", "winget", "first")) + "]") },
        { "of several replacing one base app, the last shows",
            catalog_json(5,
                "["
                    + category_json("media", "Media",
                        custom_app("VideoLAN.VLC", "winget", "first") + ","
                            + custom_app("videolan.vlc", "winget", "second"))
                    + "]"),
            catalog_json(5,
                "["
                    + category_json("dev", "Developer Tools",
                        app_json("Git.Git") + "," + app_json("Microsoft.VisualStudioCode"))
                    + "," + category_json("media", "Media", custom_app("videolan.vlc", "winget", "second"))
                    + "]") },
        { "an empty user file", catalog_json(5), BASE },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides pass through the writer, so a mismatch is reported as readable JSON.
        EXPECT_EQ(
            marl::records::curated_file_to_json(marl::curated::overlay_user_apps(file(BASE), file(c.user))),
            marl::records::curated_file_to_json(file(c.expected)));
    }
}

TEST(Overlay, ReplacesOnlyTheFirstOfRepeatedBaseApps)
{
    auto base = file(catalog_json(5,
        "[" + category_json("a", "A", app_json("Dup.App")) + ","
            + category_json("b", "B", app_json("dup.app")) + "]"));
    // Filed under b, beside the second copy, to show that the order of the base decides and not
    // the user's category.
    auto user = file(catalog_json(5, "[" + category_json("b", "B", custom_app("DUP.APP")) + "]"));
    auto expected = file(catalog_json(5,
        "[" + category_json("a", "A", custom_app("DUP.APP")) + ","
            + category_json("b", "B", app_json("dup.app")) + "]"));
    EXPECT_EQ(marl::curated::overlay_user_apps(base, user), expected);
}
