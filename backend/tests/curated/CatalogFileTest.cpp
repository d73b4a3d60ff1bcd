/*
 * Tests reading a single catalog file and the size check made before one is saved. A reader call
 * gives either a catalog or nothing, and the cases separate the two ways of getting nothing:
 * invalid JSON is reported in one line on standard error, while a file that cannot be read as text
 * is skipped silently. The size check takes the finished text and returns a message only if it is
 * over the limit.
 */
#include "CuratedTestSupport.h"

#include <commands/CommandTestSupport.h>
#include <curated/CatalogFile.h>

#include <gtest/gtest.h>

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
    // Lines and columns count from 1. The document without a version is 17 characters long and the
    // missing field is noticed at its closing brace, hence column 17. Empty input has no character
    // to point at and gives column 0.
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
        // Starts after the file is written and ends before the checks, so it holds nothing but
        // what the read printed.
        StderrCapture capture;
        auto catalog = marl::curated::read_catalog_file(file);
        auto written = capture.finish();
        // Reduces the catalog to its version so that one comparison covers both a wrong version
        // and a result that should not exist.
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
    // One path that does not exist and one that exists but is no file. Neither may print a line,
    // unlike a file with invalid JSON.
    for (auto const& file : { path("missing.json"), path("folder") }) {
        SCOPED_TRACE(file.string());
        StderrCapture capture;
        EXPECT_FALSE(marl::curated::read_catalog_file(file));
        EXPECT_EQ(capture.finish(), "");
    }
}

TEST(OversizedCatalog, RefusesOnlyWhatCouldNotBeReadBack)
{
    using marl::curated::CATALOG_FILE_LIMIT;
    struct Case {
        std::string_view name;
        std::size_t size;
        std::optional<std::string_view> refusal;
    };
    // One byte over the limit is shown as 32.1 MiB: rounding to the nearest tenth would give 32.0
    // and a message that contradicts itself. Exactly one and a half times the limit stays at 48.0.
    Case const cases[] = {
        { "empty", 0, std::nullopt },
        { "at the limit", CATALOG_FILE_LIMIT, std::nullopt },
        { "one byte over", CATALOG_FILE_LIMIT + 1,
            "Couldn't save the catalog: it would take 32.1 MiB, more than the 32 MiB a catalog file may "
            "hold." },
        { "half as much again", CATALOG_FILE_LIMIT / 2 * 3,
            "Couldn't save the catalog: it would take 48.0 MiB, more than the 32 MiB a catalog file may "
            "hold." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks are enough, since the refusal depends on the length and not on valid JSON.
        auto refused = marl::curated::oversized_catalog(std::string(c.size, ' '));
        // Both must agree before the expected text is dereferenced below.
        ASSERT_EQ(refused.has_value(), c.refusal.has_value());
        if (refused) {
            EXPECT_EQ(refused->message, *c.refusal);
        }
    }
}
