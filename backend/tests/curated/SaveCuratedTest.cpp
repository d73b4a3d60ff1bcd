/*
 * Covers saving a catalog, first the marking by mark_user_apps alone, then the save_curated
 * command with the file it writes and what get_curated answers afterwards. A save marks the apps
 * that differ from the base as custom and writes curated.json in the roaming folder; a later read
 * lays the marked apps over the base again. The command tests therefore store a base where one
 * matters, save, and then look at the file, the next answer or both. A refused save has to leave
 * the earlier state in place.
 */
#include "CatalogCommandTest.h"
#include "SystemTexts.h"

#include <curated/Save.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace marl::curated::test;
using marl::test::failed;
using marl::test::ok;

// Leaves out icon and custom so that cases can add them. The literals join into one line, and
// with() searches it for exact text, so a change of spacing or key order here breaks the cases
// below.
std::string const GIT = R"({"id":"Git.Git","source":"winget","name":"Git","description":"VCS",)"
                        R"("homepage":"https://git-scm.com","alternates":[{"source":"scoop","id":"git"},)"
                        R"({"source":"choco","id":"git"}],"tags":["free","open source"],)"
                        R"("releaseNotes":"https://example.org/notes"})";

// Replaces the first occurrence only. Text that does not occur makes find return npos, and replace
// then throws std::out_of_range, so a mistyped case fails instead of testing an unchanged app.
std::string with(std::string app, std::string_view from, std::string_view to)
{
    app.replace(app.find(from), from.size(), to);
    return app;
}

marl::records::CuratedFile file(std::string const& json)
{
    return MUST(marl::records::curated_file_from_json(json));
}

class SaveCuratedTest : public CatalogCommandTest { };

}

TEST(MarkUserApps, MarksWhatDiffersFromTheBase)
{
    // Dup.App and dup.app share one key because case is disregarded, and their names tell which of
    // the two an app was compared with.
    auto base = file(catalog_json(5,
        "[" + category_json("dev", "Dev", GIT) + ","
            + category_json("dup", "Dup",
                app_json("Dup.App", "winget", R"(,"name":"first")") + ","
                    + app_json("dup.app", "winget", R"(,"name":"second")"))
            + "]"));
    struct Case {
        std::string_view name;
        std::string app;
        bool custom;
    };
    // Keys disregard case, but the comparison takes fields as they are written: git.git is the
    // same app as Git.Git and still counts as changed. The order of tags and alternates counts
    // too, and an empty icon is not the same as none.
    Case const cases[] = {
        { "unchanged, sent as custom", with(GIT, "}", R"(,"custom":true})"), false },
        { "unchanged in another category", GIT, false },
        { "id in another case", with(GIT, "Git.Git", "git.git"), true },
        { "id with blanks around it", with(GIT, "Git.Git", " Git.Git "), true },
        { "another name", with(GIT, R"("name":"Git")", R"("name":"Git SCM")"), true },
        { "no name", with(GIT, R"("name":"Git",)", ""), true },
        { "empty icon where the base has none", with(GIT, R"("name":"Git",)", R"("name":"Git","icon":"",)"),
            true },
        { "tags reordered", with(GIT, R"(["free","open source"])", R"(["open source","free"])"), true },
        { "alternates reordered",
            with(GIT, R"([{"source":"scoop","id":"git"},{"source":"choco","id":"git"}])",
                R"([{"source":"choco","id":"git"},{"source":"scoop","id":"git"}])"),
            true },
        { "alternate id in another case",
            with(GIT, R"({"source":"scoop","id":"git"})", R"({"source":"scoop","id":"Git"})"), true },
        { "another source", with(GIT, R"("source":"winget")", R"("source":"scoop")"), true },
        { "not in the base", app_json("New.App"), true },
        // Of repeated base keys, the last is the one compared.
        { "equal to the last of a repeated key", app_json("dup.app", "winget", R"(,"name":"second")"),
            false },
        { "equal to an earlier one of a repeated key", app_json("Dup.App", "winget", R"(,"name":"first")"),
            true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The app is filed under other, a category the base lacks, so an unmarked result also
        // shows that the category plays no part.
        auto marked = marl::curated::mark_user_apps(
            file(catalog_json(1, "[" + category_json("other", "Other", c.app) + "]")), base);
        EXPECT_EQ(marked.categories.at(0).apps.at(0).custom, c.custom);
    }

    // With no apps in the base there is nothing to be equal to, so even GIT is marked.
    auto against_empty = marl::curated::mark_user_apps(
        file(catalog_json(1, "[" + category_json("dev", "Dev", GIT) + "]")), file(catalog_json(5)));
    EXPECT_TRUE(against_empty.categories.at(0).apps.at(0).custom);
}

TEST_F(SaveCuratedTest, WritesTheMarkedCatalogPrettyPrinted)
{
    store_custom_catalog(catalog_json(5, "[" + category_json("dev", "Dev", GIT) + "]"));
    // Version 7 is written as submitted, not the 5 of the base. New.App is sent without a mark and
    // comes out as custom, since the base has no such key.
    auto submitted = catalog_json(7,
        "["
            + category_json("dev", "Dev",
                with(GIT, "}", R"(,"custom":true,"unknown":1})") + "," + app_json("New.App", "scoop"))
            + "," + category_json("empty", "") + "]");
    ASSERT_EQ(call("save_curated", R"({"file":)" + submitted + "}"), ok("null"));
    // Compared to the byte: two spaces of indent, keys in a fixed order, absent values as null,
    // empty lists on one line and no line break at the end. A field added to the writer has to be
    // added here.
    EXPECT_EQ(read_text(roaming() / "curated.json"), R"({
  "version": 7,
  "categories": [
    {
      "id": "dev",
      "title": "Dev",
      "apps": [
        {
          "id": "Git.Git",
          "source": "winget",
          "name": "Git",
          "description": "VCS",
          "homepage": "https://git-scm.com",
          "icon": null,
          "alternates": [
            {
              "source": "scoop",
              "id": "git"
            },
            {
              "source": "choco",
              "id": "git"
            }
          ],
          "tags": [
            "free",
            "open source"
          ],
          "donate": null,
          "releaseNotes": "https://example.org/notes",
          "custom": false
        },
        {
          "id": "New.App",
          "source": "scoop",
          "name": null,
          "description": null,
          "homepage": null,
          "icon": null,
          "alternates": [],
          "tags": [],
          "donate": null,
          "releaseNotes": null,
          "custom": true
        }
      ]
    },
    {
      "id": "empty",
      "title": "",
      "apps": []
    }
  ]
})");
    // custom-catalog.json is the base stored above; the exact list shows that saving leaves no
    // other file behind.
    EXPECT_EQ(
        folder_entries(roaming()), (std::vector<std::string> { "curated.json", "custom-catalog.json" }));
}

TEST_F(SaveCuratedTest, SavingWhatWasShownKeepsItShown)
{
    store_custom_catalog(
        catalog_json(5, "[" + category_json("dev", "Dev", GIT + "," + app_json("Other.App")) + "]"));
    write_text(roaming() / "curated.json",
        catalog_json(5,
            "[" + category_json("dev", "Dev", with(GIT, R"("name":"Git")", R"("name":"Mine","custom":true)"))
                + "," + category_json("mine", "Mine", app_json("Mine.App", "winget", R"(,"custom":true)"))
                + "]"));
    auto shown = call("get_curated");
    ASSERT_TRUE(shown.ok) << shown.body;
    // The body of the answer is the catalog's JSON itself, so it can be sent back as it came.
    ASSERT_EQ(call("save_curated", R"({"file":)" + shown.body + "}"), ok("null"));

    auto saved = file(read_text(roaming() / "curated.json"));
    std::vector<std::pair<std::string, bool>> marks;
    for (auto const& category : saved.categories) {
        for (auto const& app : category.apps)
            marks.emplace_back(app.id, app.custom);
    }
    // Git.Git differs from the base by its name and Mine.App is not in it, so both stay marked.
    // Other.App equals the base and must not be marked, or the saved copy would hide later changes
    // to that app in the base.
    EXPECT_EQ(marks,
        (std::vector<std::pair<std::string, bool>> {
            { "Git.Git", true }, { "Other.App", false }, { "Mine.App", true } }));
    EXPECT_EQ(call("get_curated"), shown);
}

TEST_F(SaveCuratedTest, AnUnchangedAppSentAsCustomShowsTheBaseAgain)
{
    auto base = catalog_json(
        5, "[" + category_json("dev", "Dev", GIT) + "," + category_json("media", "Media") + "]");
    store_custom_catalog(base);
    // Moved to another category with nothing changed: saved as not the user's own, so it returns.
    auto moved = catalog_json(5,
        "[" + category_json("dev", "Dev") + ","
            + category_json("media", "Media", with(GIT, "}", R"(,"custom":true})")) + "]");
    ASSERT_EQ(call("save_curated", R"({"file":)" + moved + "}"), ok("null"));
    // A marked app would also return to dev, as its key is in the base, but with custom set to
    // true; comparing the whole answer tells the two apart.
    EXPECT_EQ(call("get_curated"), ok(compact(base)));
}

TEST_F(SaveCuratedTest, FirstSaveMakesTheRoamingFolder)
{
    // The fixture must not have made the folder already, or the save would prove nothing about
    // creating it.
    ASSERT_FALSE(std::filesystem::exists(roaming()));
    ASSERT_EQ(call("save_curated", R"({"file":{"version":1,"categories":[]}})"), ok("null"));
    EXPECT_EQ(read_text(roaming() / "curated.json"), "{\n  \"version\": 1,\n  \"categories\": []\n}");
    // A catalog without categories adds nothing to the base.
    EXPECT_EQ(call("get_curated"), ok(source_tree_catalog()));
}

// Every key of every app is written, indented: a few MiB of input outgrow what a catalog read takes.
TEST_F(SaveCuratedTest, ACatalogTooLargeToReadBackIsRefusedAndTheSavedOneKept)
{
    std::string const kept
        = R"({"file":)" + catalog_json(1, "[" + category_json("mine", "Mine", GIT) + "]") + "}";
    ASSERT_EQ(call("save_curated", kept), ok("null"));
    // The file and the answer are both kept, to show that the refused save changes neither what is
    // stored nor what is shown.
    auto before = read_text(roaming() / "curated.json");
    auto shown = call("get_curated");

    auto answer = call("save_curated", R"({"file":)" + many_apps_catalog(120'000) + "}");
    EXPECT_FALSE(answer.ok);
    // Only the start of the message is fixed here.
    EXPECT_TRUE(answer.body.starts_with("Couldn't save the catalog: it would take ")) << answer.body;
    EXPECT_EQ(read_text(roaming() / "curated.json"), before);
    EXPECT_EQ(call("get_curated"), shown);
}

TEST_F(SaveCuratedTest, FailuresWriteNothing)
{
    std::string const args = R"({"file":{"version":1,"categories":[]}})";
    struct Case {
        std::string_view name;
        std::function<void()> arrange;
        std::string arguments;
        std::string answer;
    };
    // Cleared by a case that the system cannot arrange.
    bool applies = true;
    // The first two cases fail on the arguments, before the folders matter; the others send a
    // valid catalog and fail on the place it should go to.
    Case const cases[] = {
        { "missing argument", [] {}, "{}",
            "invalid args `file` for command `save_curated`: command save_curated missing required key "
            "file" },
        { "not a catalog", [] {}, R"({"file":{"version":1}})",
            "invalid args `file` for command `save_curated`: missing field `categories`" },
        { "no roaming folder",
            [&] { applies = marl::testing::forget_user_folder(marl::platform::KnownFolder::RoamingAppData); },
            args, "unknown path" },
        { "roaming folder cannot be made",
            [this] {
                // The roaming folder is placed below a plain file, so creating it has to fail.
                write_text(folder() / "file", "");
                marl::testing::set_user_folder(
                    marl::platform::KnownFolder::RoamingAppData, folder() / "file");
            },
            args, system_texts().folder_below_a_file },
        { "file cannot be written",
            [this] { std::filesystem::create_directories(roaming() / "curated.json"); }, args,
            system_texts().folder_replaced },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases redirect or forget the roaming folder and leave things in it, so both are
        // put right before the next one is arranged.
        reset_catalog_environment(folder());
        std::filesystem::remove_all(roaming());
        // Set again for each case, as a false left by one would skip those after it.
        applies = true;
        c.arrange();
        if (!applies)
            continue;
        EXPECT_EQ(call("save_curated", c.arguments), failed(c.answer));
        // Asks for a regular file because the last case has a directory of this name.
        EXPECT_FALSE(std::filesystem::is_regular_file(roaming() / "curated.json"));
        // The one entry allowed is that directory; a leftover temporary file would fail the check.
        auto left = folder_entries(roaming());
        EXPECT_TRUE(left.empty() || left == std::vector<std::string> { "curated.json" }) << left.size();
    }
}
