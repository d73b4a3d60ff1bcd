#include "CuratedTestSupport.h"

#include <commands/CommandTestSupport.h>
#include <curated/CatalogFile.h>
#include <curated/Files.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace marl::curated::test;

class CatalogFileTest : public ::testing::Test {
protected:
    std::filesystem::path path(std::string_view name) const { return m_folder.path() / name; }

private:
    marl::test::TempFolder m_folder;
};

}

TEST_F(CatalogFileTest, ReadsOnlyWholeValidDocuments)
{
    struct Case {
        std::string_view name;
        std::string content;
        // The version read, or none.
        std::optional<unsigned> version;
        // What follows "curated.json at {path} is invalid: " on standard error, if anything.
        std::string_view reason;
    };
    std::string const valid = catalog_json(3, "[" + category_json("a", "A", app_json("X")) + "]");
    Case const cases[] = {
        { "valid", valid, 3, "" },
        { "trailing white space", valid + " \r\n\t\n", 3, "" },
        { "trailing text", valid + "\nx", std::nullopt, "trailing characters at line 2 column 1" },
        { "byte-order mark", "\xEF\xBB\xBF" + valid, std::nullopt, "expected value at line 1 column 1" },
        { "missing version", R"({"categories":[]})", std::nullopt,
            "missing field `version` at line 1 column 17" },
        { "empty", "", std::nullopt, "EOF while parsing a value at line 1 column 0" },
        // Unreadable as text: skipped without a word.
        { "not UTF-8", catalog_json(3, "[" + category_json("a", "\xFF") + "]"), std::nullopt, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the file's name, the line names it curated.json.
        auto file = path("other.json");
        write_text(file, c.content);
        StderrCapture capture;
        auto catalog = marl::curated::read_catalog_file(file);
        auto written = capture.finish();
        EXPECT_EQ(catalog ? std::optional<unsigned>(catalog->version) : std::nullopt, c.version);
        EXPECT_EQ(written,
            c.reason.empty()
                ? std::string()
                : "curated.json at " + file.string() + " is invalid: " + std::string(c.reason) + "\n");
    }
}

TEST_F(CatalogFileTest, UnreadableFilesAreSkippedSilently)
{
    std::filesystem::create_directories(path("folder"));
    for (auto const& file : { path("missing.json"), path("folder") }) {
        SCOPED_TRACE(file.string());
        StderrCapture capture;
        EXPECT_FALSE(marl::curated::read_catalog_file(file));
        EXPECT_EQ(capture.finish(), "");
    }
}

TEST_F(CatalogFileTest, ReplaceFilePutsTheWholeContentInPlace)
{
    auto file = path("curated.json");
    write_text(file, "old and longer content");
    ASSERT_FALSE(marl::curated::replace_file(file, "new").is_error());
    EXPECT_EQ(read_text(file), "new");
    EXPECT_EQ(folder_entries(path("")), std::vector<std::string> { "curated.json" });
}

TEST_F(CatalogFileTest, FailedReplaceKeepsTheOldFileAndLeavesNothingBehind)
{
    std::filesystem::create_directories(path("taken"));
    auto folder_target = marl::curated::replace_file(path("taken"), "new");
    ASSERT_TRUE(folder_target.is_error());
    EXPECT_EQ(folder_target.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(path("taken")));

    auto no_folder = marl::curated::replace_file(path("missing/curated.json"), "new");
    ASSERT_TRUE(no_folder.is_error());
    EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");

    EXPECT_EQ(folder_entries(path("")), std::vector<std::string> { "taken" });
}

// Saves may overlap, and reads may meet a save: a reader must only ever see one whole version.
TEST_F(CatalogFileTest, OverlappingReplacesNeverShowAMixedFile)
{
    auto file = path("curated.json");
    std::vector<std::string> versions;
    for (char c : std::string_view("abcd"))
        versions.push_back(std::string(256 * 1024, c));
    write_text(file, versions[0]);
    std::set<std::string> const allowed(versions.begin(), versions.end());

    std::atomic<bool> writing { true };
    std::atomic<int> bad_reads { 0 };
    std::thread reader([&] {
        while (writing) {
            if (!allowed.contains(read_text(file)))
                ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed_writes { 0 };
    for (auto const& version : versions) {
        writers.emplace_back([&, version] {
            for (int i = 0; i < 20; ++i)
                failed_writes += marl::curated::replace_file(file, version).is_error();
        });
    }
    for (auto& writer : writers)
        writer.join();
    writing = false;
    reader.join();

    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(folder_entries(path("")), std::vector<std::string> { "curated.json" });
}
