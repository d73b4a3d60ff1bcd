/*
 * Runs the get_curated command against catalogs laid out on disk and compares the complete answer,
 * in two tests together with what went to stderr. The layers rank in a fixed way: a readable file
 * named by MARL_CURATED is the whole answer, otherwise the user's curated.json is laid over a base
 * catalog. A layer that cannot be read is left out and the answer still succeeds. Tests write
 * their files and set the variable before the call, and share the catalogs defined at the top.
 */
#include "CatalogCommandTest.h"
#include "SystemTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace marl::curated::test;
using marl::test::ok;

std::string const BASE = catalog_json(3, "[" + category_json("dev", "Dev", app_json("Git.Git")) + "]");
// Mine.App has to carry custom, since the overlay passes over user apps without it.
std::string const USER = catalog_json(
    3, "[" + category_json("mine", "Mine", app_json("Mine.App", "scoop", R"(,"custom":true)")) + "]");
// The merge of BASE and USER: mine comes after dev because the base has no category of that id. A
// change to either catalog has to be repeated here.
std::string const OVERLAID = catalog_json(3,
    "[" + category_json("dev", "Dev", app_json("Git.Git")) + ","
        + category_json("mine", "Mine", app_json("Mine.App", "scoop", R"(,"custom":true)")) + "]");
std::string const OVERRIDE = catalog_json(1, "[" + category_json("x", "X", app_json("Override.App")) + "]");

class GetCuratedTest : public CatalogCommandTest { };

}

TEST_F(GetCuratedTest, AnswersTheSourceTreeCatalogWhenNothingIsStored)
{
    EXPECT_EQ(call("get_curated"), ok(source_tree_catalog()));
    // Every base read without a custom catalog leaves the local folder behind.
    EXPECT_TRUE(std::filesystem::is_directory(local()));
}

TEST_F(GetCuratedTest, LaysTheUsersFileOverTheBase)
{
    store_custom_catalog(BASE);
    write_text(roaming() / "curated.json", USER);
    EXPECT_EQ(call("get_curated"), ok(compact(OVERLAID)));
}

TEST_F(GetCuratedTest, MarlCuratedNamesTheWholeAnswerWhenItReads)
{
    store_custom_catalog(BASE);
    write_text(roaming() / "curated.json", USER);
    write_text(folder() / "override.json", OVERRIDE);
    // The comma follows a complete one-line catalog, so reading fails just past its end, at column
    // OVERRIDE.size() + 1 in the message expected below.
    write_text(folder() / "invalid.json", OVERRIDE + ",");
    struct Case {
        std::string_view name;
        std::string value;
        std::string answer;
        std::string reported;
    };
    Case const cases[] = {
        { "a valid file, as it stands", (folder() / "override.json").string(), compact(OVERRIDE), "" },
        { "a missing file", (folder() / "missing.json").string(), compact(OVERLAID), "" },
        { "an invalid file", (folder() / "invalid.json").string(), compact(OVERLAID),
            "curated.json at " + (folder() / "invalid.json").string()
                + " is invalid: trailing characters at line 1 column " + std::to_string(OVERRIDE.size() + 1)
                + "\n" },
        { "empty", "", compact(OVERLAID), "" },
        { "not valid Unicode", (folder() / "override.json\xFF").string(), compact(OVERLAID), "" },
    };
    // A valid catalog stands under this name, so falling back to the overlay is due to the name
    // and not to a missing file.
    write_text(folder() / "override.json\xFF", OVERRIDE);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "not valid Unicode" && !variables_hold_any_bytes())
            continue;
        set_variable("MARL_CURATED", c.value);
        // Started anew for each case, so the silent fallbacks are checked for printing nothing.
        StderrCapture capture;
        EXPECT_EQ(call("get_curated"), ok(c.answer));
        EXPECT_EQ(capture.finish(), c.reported);
    }
}

TEST_F(GetCuratedTest, MarlCuratedWinsOverANewerDownload)
{
    // Version 99 against the override's 1: a choice by version number would answer the download.
    write_text(local() / "curated-remote.json", catalog_json(99));
    write_text(folder() / "override.json", OVERRIDE);
    set_variable("MARL_CURATED", (folder() / "override.json").string());
    EXPECT_EQ(call("get_curated"), ok(compact(OVERRIDE)));
}

TEST_F(GetCuratedTest, InvalidUserFileLeavesTheBaseWithOneLine)
{
    store_custom_catalog(BASE);
    // The byte order mark is not skipped by the reader, which stops at the first column although
    // the rest is valid.
    write_text(roaming() / "curated.json", "\xEF\xBB\xBF" + USER);
    StderrCapture capture;
    EXPECT_EQ(call("get_curated"), ok(compact(BASE)));
    EXPECT_EQ(capture.finish(),
        "curated.json at " + (roaming() / "curated.json").string()
            + " is invalid: expected value at line 1 column 1\n");
}

TEST_F(GetCuratedTest, WithoutARoamingFolderTheBaseIsAnswered)
{
    if (!marl::testing::forget_user_folder(marl::platform::KnownFolder::RoamingAppData))
        GTEST_SKIP() << "the system always names a roaming folder here";
    // The base is a download in the local folder, because a stored custom catalog would lie in the
    // roaming folder taken away above.
    auto downloaded = catalog_json(9, "[" + category_json("dl", "DL", app_json("Downloaded.App")) + "]");
    write_text(local() / "curated-remote.json", downloaded);
    write_text(roaming() / "curated.json", USER);
    EXPECT_EQ(call("get_curated"), ok(compact(downloaded)));
}
