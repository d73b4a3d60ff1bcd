/*
 * Feeds literal text and recorded fixtures to the Scoop output parsers and compares what comes
 * back with hand-built values. The table parser cuts text into rows of words, and two row readers
 * then turn a row into a search hit or an available update, or into nothing when the row does not
 * fit. The info and export parsers build packages straight from their text. Packages are compared
 * whole, so a field filled in by mistake fails a case as surely as a missing one.
 */
#include <sources/ScoopParse.h>

#include "SourceTestSupport.h"

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

using records::Package;
using records::Source;

TEST(ScoopParse, Table)
{
    struct Case {
        std::string_view name, text;
        std::vector<ScoopRow> expected;
    };
    // Rows are read from the line after the first rule, a line of at least four hyphens, up to the
    // next blank line or the end of the text. In "first hyphen line counts" the line "----- x"
    // comes after the rule and is therefore data, giving the words "-----" and "x"; the blank line
    // then ends the reading for good, so the second "----" does not start another table and "a 1"
    // is lost.
    Case const cases[] = {
        { "no hyphen line", "Scoop is up to date.\r\nEverything is ok!\r\n", {} },
        { "empty", "", {} },
        { "rows up to the first blank line", "Name Version\n---- -------\na 1\nb 2\n\nc 3\n",
            { { "a", "1" }, { "b", "2" } } },
        { "whitespace-only line ends the table", "----\na 1\n \t\nb 2\n", { { "a", "1" } } },
        { "indented hyphen line", "  Name\n  ----\n  a  1  \n", { { "a", "1" } } },
        { "three hyphens are no rule", "---\na 1\n", {} },
        { "first hyphen line counts", "----\n----- x\n\n----\na 1\n", { { "-----", "x" } } },
        { "crlf", "----\r\na 1\r\nb 2\r\n", { { "a", "1" }, { "b", "2" } } },
        { "unicode blanks split words", "----\na\u00a0\u30001\u2003b\n", { { "a", "1", "b" } } },
        { "no final line end", "----\na 1", { { "a", "1" } } },
        { "hyphen line last", "Name\n----\n", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_scoop_table(c.text), c.expected);
    }
}

TEST(ScoopParse, SearchOutput)
{
    // Rows are not padded to a common width: "cmder-full" keeps its binary as a fourth word, and
    // "tool" stays a row of one word. The row readers must check the length before they use a
    // word.
    std::vector<ScoopRow> const expected {
        { "git", "2.45.1", "main" },
        { "git-lfs", "3.5.1", "main" },
        { "tortoisegit", "2.15.0.0", "extras" },
        { "cmder-full", "1.3.25", "main", "git.exe" },
        { "tool" },
    };
    EXPECT_EQ(parse_scoop_table(test::fixture("scoop/search.txt")), expected);
}

TEST(ScoopParse, SearchHitFromRow)
{
    // The id doubles as the name because a search row has a single word for both. The bucket is
    // stored as the publisher.
    auto hit = [](std::string id, std::optional<std::string> version, std::optional<std::string> bucket) {
        auto package = records::new_package(id, id, Source::Scoop);
        package.version = std::move(version);
        package.publisher = std::move(bucket);
        return package;
    };
    struct Case {
        std::string_view name;
        ScoopRow row;
        std::optional<Package> expected;
    };
    // The version and bucket are taken only as far as the row reaches, and a missing one stays
    // nullopt instead of becoming an empty string. Only a row without a name yields no hit.
    Case const cases[] = {
        { "name only", { "tool" }, hit("tool", std::nullopt, std::nullopt) },
        { "name and version", { "tool", "1.2" }, hit("tool", "1.2", std::nullopt) },
        { "with bucket", { "tool", "1.2", "main" }, hit("tool", "1.2", "main") },
        { "binaries ignored", { "tool", "1.2", "main", "tool.exe" }, hit("tool", "1.2", "main") },
        { "no words", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scoop_search_hit_from_row(c.row), c.expected);
    }
}

TEST(ScoopParse, UpdateFromRow)
{
    // A status row describes an app already on the machine, so the expected package is marked
    // installed and carries both the present and the offered version.
    auto update = [](std::string id, std::string version, std::string available) {
        auto package = records::new_package(id, id, Source::Scoop);
        package.version = std::move(version);
        package.available_version = std::move(available);
        package.installed = true;
        return package;
    };
    struct Case {
        std::string_view name;
        ScoopRow row;
        std::optional<Package> expected;
    };
    // The third word is the offered version, and any textual difference from the second counts as
    // an update: "1.0a" against "1.0A" is one, "1.7" against "1.7" is not. The word "Manifest" is
    // not special by itself. With "removed" as a fourth word the row offers nothing, while the
    // three-word row "app 1.0 Manifest" is an ordinary update.
    Case const cases[] = {
        { "newer version", { "git", "2.44.0", "2.45.0" }, update("git", "2.44.0", "2.45.0") },
        { "equal versions", { "jq", "1.7", "1.7" }, std::nullopt },
        { "versions differ in case", { "x", "1.0a", "1.0A" }, update("x", "1.0a", "1.0A") },
        { "two words", { "fd", "9.0" }, std::nullopt },
        { "manifest removed: no latest version", { "app", "1.0", "Manifest", "removed" }, std::nullopt },
        { "a version that merely reads Manifest", { "app", "1.0", "Manifest" },
            update("app", "1.0", "Manifest") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scoop_update_from_row(c.row), c.expected);
    }
}

TEST(ScoopParse, StatusOutput)
{
    // Rows that give no update are kept as empty optionals, so an index here is still the position
    // of the row in the fixture.
    std::vector<std::optional<Package>> updates;
    for (auto const& row : parse_scoop_table(test::fixture("scoop/status.txt")))
        updates.push_back(scoop_update_from_row(row));
    // This has to stop the test on failure, since the checks below index into the vector.
    ASSERT_EQ(updates.size(), 4u); // git, jq, fd, app: the row after the blank line is not read
    EXPECT_TRUE(updates[0] && updates[0]->id == "git");
    EXPECT_FALSE(updates[1]);
    EXPECT_FALSE(updates[2]);
    EXPECT_FALSE(updates[3]) << "a removed manifest offers no version";
    EXPECT_TRUE(parse_scoop_table(test::fixture("scoop/status-current.txt")).empty());
}

TEST(ScoopParse, Info)
{
    // The id is what the caller asked about, while the name comes from the output. They are
    // separate parameters so that cases can show a Name line changing only the name.
    auto info
        = [](std::string id, std::string name) { return records::new_package(id, name, Source::Scoop); };
    auto git = info("git", "git");
    git.version = "2.45.1";
    git.publisher = "main";
    git.homepage = "https://git.example.org/download";
    git.description = "Distributed version control: the basics";
    auto second_website = info("x", "x");
    second_website.homepage = "https://two.example";
    auto upper_keys = info("x", "Foo");
    upper_keys.version = "1";

    struct Case {
        std::string_view name;
        std::string id, output;
        std::optional<Package> expected;
    };
    Case const cases[] = {
        { "real output", "git", test::fixture("scoop/info.txt"), git },
        { "name line", "x", "Name : Foo\r\n", info("x", "Foo") },
        { "unknown key only still found", "x", "License : MIT\n", info("x", "x") },
        { "no colon", "x", "Could not find manifest for 'x'.\n", std::nullopt },
        { "only empty values", "x", "Name :\nVersion :   \n", std::nullopt },
        { "empty output", "x", "", std::nullopt },
        { "later line replaces", "x", "Website : https://one.example\nWebsite : https://two.example\n",
            second_website },
        { "keys lower-cased and trimmed", "x", "  NAME\t: Foo\nVERSION: 1\n", upper_keys },
        { "empty value leaves earlier value", "x", "Name : Foo\nName :\nVersion : 1\n", upper_keys },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_scoop_info(c.output, c.id), c.expected);
    }
}

// Info output may speak of an installed copy and a newer version, but neither is carried over;
// those two fields are filled from the export and status output instead.
TEST(ScoopParse, InfoNeverMarksInstalled)
{
    auto package = parse_scoop_info("Name : Foo\nInstalled : Yes\nLatest Version : 2.0\n", "foo");
    ASSERT_TRUE(package);
    EXPECT_FALSE(package->installed);
    EXPECT_FALSE(package->available_version);
}

TEST(ScoopParse, InfoLowerCasesKeysFully)
{
    // The Kelvin sign lower-cases to a plain "k" under Unicode case mapping, not under ASCII rules.
    auto package = parse_scoop_info("BUC\u212AET : main\n", "foo");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->publisher, "main");
}

TEST(ScoopParse, Export)
{
    auto app = [](std::string name, std::optional<std::string> bucket, std::optional<std::string> version) {
        auto package = records::new_package(name, name, Source::Scoop);
        package.publisher = std::move(bucket);
        package.version = std::move(version);
        package.installed = true;
        return package;
    };
    auto packages = parse_scoop_export(test::fixture("scoop/export.json"));
    ASSERT_FALSE(packages.is_error()) << packages.error().message;
    // An app's source may be a manifest address instead of a bucket name and is kept unchanged as
    // the publisher. An entry with neither source nor version is still listed, with both left
    // empty.
    EXPECT_EQ(*packages,
        (std::vector<Package> {
            app("git", "main", "2.45.1"),
            app("it's", "https://example.invalid/manifests/it's.json", "1.0"),
            app("orphan", std::nullopt, std::nullopt),
        }));

    // An export without apps is a successful answer with no packages, unlike output that is not a
    // valid document.
    auto empty = parse_scoop_export(test::fixture("scoop/export-empty.json"));
    ASSERT_FALSE(empty.is_error()) << empty.error().message;
    EXPECT_TRUE(empty->empty());
}

TEST(ScoopParse, ExportErrors)
{
    struct Case {
        std::string_view name, output, expected;
    };
    Case const cases[] = {
        { "nothing printed", "",
            "could not parse `scoop export`: EOF while parsing a value at line 1 column 0" },
        { "blanks only", " \r\n ",
            "could not parse `scoop export`: EOF while parsing a value at line 1 column 0" },
        { "no apps", "{\"buckets\": []}",
            "could not parse `scoop export`: missing field `apps` at line 1 column 15" },
        { "app without name", "{\"apps\": [{\"Name\": \"a\"}, {\"Version\": \"1\"}]}",
            "could not parse `scoop export`: missing field `Name` at line 1 column 41" },
        { "text before the document", "WARN  Scoop is out of date.\r\n{\"apps\": []}",
            "could not parse `scoop export`: expected value at line 1 column 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto packages = parse_scoop_export(c.output);
        ASSERT_TRUE(packages.is_error());
        EXPECT_EQ(packages.error().message, c.expected);
    }
}

}
}
