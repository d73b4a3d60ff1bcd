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
