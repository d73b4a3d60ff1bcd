/*
 * Checks which catalog load_base_catalog picks when several are on disk. The order the cases pin
 * down is a stored custom catalog first, then the downloaded one unless its version is lower than
 * the candidate's, then the candidate itself: source tree, resource, built-in. The fixture lays
 * these files out below one temporary folder, and each test writes the files it needs, loads, and
 * tells the winner by its version number or app id. Standard error is captured around the load
 * where the test also cares whether a bad file is reported.
 */
#include "CuratedTestSupport.h"

#include <commands/CommandTestSupport.h>
#include <curated/BaseCatalog.h>
#include <curated/CatalogPlaces.h>
#include <records/CatalogJson.h>
#include <records/CuratedJson.h>

#include <gtest/gtest.h>

namespace {

using namespace marl::curated::test;
using marl::curated::CandidatePlaces;
using marl::curated::load_base_catalog;

// A catalog whose version tells where it came from, with one app so apps can be told apart.
std::string marked_catalog(unsigned version, std::string_view app = "Marker.App")
{
    return catalog_json(version, "[" + category_json("c", "C", app_json(app)) + "]");
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder.
// m_folder is constructed before SetUp runs, which is why root() can already be used there.
class BaseCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { reset_catalog_environment(root()); }

    std::filesystem::path const& root() const { return m_folder.path(); }
    std::filesystem::path source_tree() const { return root() / "tree" / "curated.json"; }
    std::filesystem::path resource() const { return root() / "bin" / "curated.json"; }
    std::filesystem::path local() const { return root() / "data" / "marl"; }
    std::filesystem::path remote() const { return local() / "curated-remote.json"; }
    std::filesystem::path custom() const { return root() / "config" / "marl" / "custom-catalog.json"; }
    CandidatePlaces places() const { return { source_tree(), resource() }; }

    // Writes the stored form directly instead of going through the command, so these tests depend
    // on the loader and the JSON records but not on the dispatcher. The app id Custom.App sets it
    // apart from the Marker.App of the other catalogs.
    void store_custom(unsigned version)
    {
        marl::records::CustomCatalog stored { "/somewhere/mine.json", false,
            MUST(marl::records::curated_file_from_json(marked_catalog(version, "Custom.App"))) };
        write_text(custom(), marl::records::custom_catalog_to_json(stored));
    }

private:
    marl::test::TempFolder m_folder;
};

}

TEST_F(BaseCatalogTest, CandidateIsTheFirstPlaceThatReads)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> tree, resource;
        unsigned version;
        bool reported;
    };
    Case const cases[] = {
        { "source tree first", marked_catalog(7), marked_catalog(8), 7, false },
        { "resource when no source tree", std::nullopt, marked_catalog(8), 8, false },
        { "invalid source tree is reported and skipped", "{", marked_catalog(8), 8, true },
        { "built-in when neither", std::nullopt, std::nullopt, 5, false },
        // A higher version elsewhere does not matter: the order decides.
        { "order, not version", marked_catalog(1), marked_catalog(9), 1, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so files left by the previous case have to go. Otherwise
        // the second case would still find version 7 in the source tree.
        std::filesystem::remove_all(root() / "tree");
        std::filesystem::remove_all(root() / "bin");
        if (c.tree)
            write_text(source_tree(), *c.tree);
        if (c.resource)
            write_text(resource(), *c.resource);
        StderrCapture capture;
        auto catalog = load_base_catalog(places());
        auto written = capture.finish();
        EXPECT_EQ(catalog.version, c.version);
        // Compares just the opening of the line, which names the source tree file. The reason that
        // follows it is left open here.
        EXPECT_EQ(
            written.starts_with("curated.json at " + source_tree().string() + " is invalid: "), c.reported)
            << written;
    }
}

TEST_F(BaseCatalogTest, BuiltInCatalogIsTheLastCandidate)
{
    // With neither place given, and the fixture's folders still empty, the built-in catalog is
    // what remains.
    auto catalog = load_base_catalog(CandidatePlaces {});
    EXPECT_EQ(catalog.version, 5u);
    EXPECT_EQ(catalog.categories.size(), 12u);
    EXPECT_EQ(marl::records::count_apps(catalog), 204u);
    EXPECT_EQ(catalog, marl::curated::builtin_catalog());
}

TEST_F(BaseCatalogTest, DownloadedCatalogWinsUnlessOlder)
{
    struct Case {
        std::string_view name;
        std::string downloaded;
        unsigned version;
        bool from_download, reported;
    };
    // The built-in catalog, version 5, is the candidate in every case: a downloaded 5 or 6
    // replaces it and a 4 does not. The damaged download claims version 9, so a reader that looked
    // at the version before validating the whole text would wrongly choose it.
    Case const cases[] = {
        { "equal version goes to the download", marked_catalog(5, "Downloaded.App"), 5, true, false },
        { "newer", marked_catalog(6, "Downloaded.App"), 6, true, false },
        { "older is ignored", marked_catalog(4, "Downloaded.App"), 5, false, false },
        { "invalid is reported and ignored", marked_catalog(9, "Downloaded.App") + "x", 5, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(remote(), c.downloaded);
        StderrCapture capture;
        auto catalog = load_base_catalog(CandidatePlaces {});
        auto written = capture.finish();
        EXPECT_EQ(catalog.version, c.version);
        // The winner is taken whole: nothing of the other is merged into it.
        if (c.from_download)
            EXPECT_EQ(catalog.categories.size(), 1u);
        else
            EXPECT_EQ(catalog, marl::curated::builtin_catalog());
        // The stray x follows directly after the one-line document and columns count from 1, so
        // the reported column is the document's size plus one. Comparing the whole text also
        // proves that the first three cases print nothing.
        EXPECT_EQ(written,
            c.reported ? "curated.json at " + remote().string()
                    + " is invalid: trailing characters at line 1 column "
                    + std::to_string(marked_catalog(9, "Downloaded.App").size() + 1) + "\n"
                       : "");
    }
}

TEST_F(BaseCatalogTest, CustomCatalogHidesEveryOtherPlace)
{
    // The custom catalog has the lowest version of the three, 2 against 7 and 50, so it can win by
    // its place alone.
    write_text(source_tree(), marked_catalog(7));
    write_text(remote(), marked_catalog(50));
    store_custom(2);
    auto catalog = load_base_catalog(places());
    EXPECT_EQ(catalog.version, 2u);
    EXPECT_EQ(catalog.categories.at(0).apps.at(0).id, "Custom.App");

    // Once it is gone, the download is back at the next read.
    std::filesystem::remove(custom());
    // Without the custom file the usual comparison applies again, and the downloaded 50 beats the
    // candidate's 7.
    EXPECT_EQ(load_base_catalog(places()).version, 50u);
}

TEST_F(BaseCatalogTest, DamagedCustomCatalogCountsAsNoneSilently)
{
    store_custom(2);
    auto text = read_text(custom());
    auto not_utf8 = text;
    // Puts a byte that cannot occur in UTF-8 inside the source string, so the JSON around it stays
    // whole and the encoding is the one thing wrong.
    not_utf8.replace(not_utf8.find("mine"), 4, "mi\xFFne");
    // In order: cut in half, text after the end, a byte-order mark in front, the catalog key
    // missing, and invalid UTF-8.
    for (std::string damaged : { text.substr(0, text.size() / 2), text + "x", "\xEF\xBB\xBF" + text,
             std::string(R"({"source":"x","isUrl":false})"), not_utf8 }) {
        write_text(custom(), damaged);
        StderrCapture capture;
        // No other file exists in this test, so falling through the damaged one ends at the
        // built-in version 5.
        EXPECT_EQ(load_base_catalog(places()).version, 5u);
        EXPECT_EQ(capture.finish(), "");
    }
}

TEST_F(BaseCatalogTest, LocalFolderIsMadeOnlyWhenNoCustomCatalogIsStored)
{
    store_custom(2);
    load_base_catalog(places());
    // Looks at the parent of the marl folder, so even a partly created path would fail the test.
    EXPECT_FALSE(std::filesystem::exists(root() / "data"));

    std::filesystem::remove(custom());
    load_base_catalog(places());
    EXPECT_TRUE(std::filesystem::is_directory(local()));
    // The folder is created empty: loading alone does not put a downloaded catalog there.
    EXPECT_EQ(folder_entries(local()), std::vector<std::string> {});
}

TEST_F(BaseCatalogTest, UnknownFoldersLeaveTheCandidate)
{
    // Forgetting a folder can fail on some systems, and the test has no meaning unless both are
    // unknown. With neither folder known there is no path for a custom or a downloaded catalog,
    // which leaves the source tree's version 7.
    if (!marl::testing::forget_user_folder(marl::platform::KnownFolder::RoamingAppData)
        || !marl::testing::forget_user_folder(marl::platform::KnownFolder::LocalAppData))
        GTEST_SKIP() << "the system always names its folders here";
    write_text(source_tree(), marked_catalog(7));
    EXPECT_EQ(load_base_catalog(places()).version, 7u);
}
