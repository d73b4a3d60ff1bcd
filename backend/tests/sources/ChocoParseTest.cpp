/*
 * Checks how choco's bar-separated output becomes package records, without running choco. Single
 * lines go through choco_package_line (id and version) and choco_outdated_line (id, installed
 * version, available version, pinned flag), and whole outputs through choco_lines. A line that is
 * no record gives an empty optional from the line parsers and is left out of the list by
 * choco_lines, so messages mixed into the output do no harm.
 */
#include <sources/ChocoSource.h>

#include "SourceTestSupport.h"

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

using records::Package;
using records::Source;

// Builds the expected package. The id serves as the name too, because these lines carry no
// separate title, and whatever is not set here stays as new_package leaves it. The comparisons
// cover whole packages, so a parser that filled in another field would fail them.
Package choco(std::string id, std::optional<std::string> version, std::optional<std::string> available = {},
    bool installed = false)
{
    auto package = records::new_package(id, id, Source::Choco);
    package.version = std::move(version);
    package.available_version = std::move(available);
    package.installed = installed;
    return package;
}

TEST(ChocoParse, PackageLine)
{
    struct Case {
        std::string_view name, line;
        // Empty when the line must be turned down. An id is required but a version is not: "foo|"
        // is still a package, while "|1.0" is none.
        std::optional<Package> expected;
    };
    Case const cases[] = {
        { "id and version", "git|2.45.1", choco("git", "2.45.1") },
        { "fields trimmed", " git | 2.45.1 ", choco("git", "2.45.1") },
        { "unicode blanks trimmed", "\u3000git\u00a0|\u20032.45.1\u2029", choco("git", "2.45.1") },
        { "further fields ignored", "git|2.45.1|x|y", choco("git", "2.45.1") },
        { "empty version is none", "foo|", choco("foo", std::nullopt) },
        { "blank version is none", "foo|  ", choco("foo", std::nullopt) },
        { "empty id", "|1.0", std::nullopt },
        { "blank id", "  |1.0", std::nullopt },
        { "no bar", "Chocolatey v2.2.2", std::nullopt },
        { "empty line", "", std::nullopt },
        { "blank line", " \t ", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choco_package_line(c.line, Source::Choco), c.expected);
    }
}

TEST(ChocoParse, PackageLineKeepsTheSourceItIsGiven)
{
    // The source comes from the caller and not from the text; Winget is passed because a
    // hard-coded Choco would go unnoticed in the other cases.
    auto package = choco_package_line("git|1.0", Source::Winget);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->source, Source::Winget);
}

// An outdated line needs at least three fields, and its package counts as installed. Only a fourth
// field that reads "true", after trimming and whatever its case, drops the line; "yes" or no
// fourth field keeps it. Unlike in a package line, empty versions stay as empty strings: "foo||"
// gives "" twice, where "foo|" above gives no version.
TEST(ChocoParse, OutdatedLine)
{
    struct Case {
        std::string_view name, line;
        std::optional<Package> expected;
    };
    Case const cases[] = {
        { "four fields", "foo|1.0|1.1|false", choco("foo", "1.0", "1.1", true) },
        { "three fields", "foo|1.0|1.1", choco("foo", "1.0", "1.1", true) },
        { "fields trimmed", " foo | 1.0 | 1.1 | false ", choco("foo", "1.0", "1.1", true) },
        { "pinned", "foo|1.0|1.1|true", std::nullopt },
        { "pinned, trimmed and in capitals", "foo|1.0|1.1| True ", std::nullopt },
        { "a fourth field that is not true", "foo|1.0|1.1|yes", choco("foo", "1.0", "1.1", true) },
        { "empty versions stay set", "foo||", choco("foo", "", "", true) },
        { "two fields", "foo|1.0", std::nullopt },
        { "empty id", "|1.0|1.1|false", std::nullopt },
        { "no bar", "Chocolatey has determined 1 package(s) are outdated.", std::nullopt },
        { "blank line", "  ", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choco_outdated_line(c.line), c.expected);
    }
}

TEST(ChocoParse, LinesOfListOutput)
{
    // CR LF line ends, a stray message, blank lines, a record without a final line end.
    std::vector<Package> const expected {
        choco("git", "2.45.1"),
        choco("7zip", "24.08"),
        choco("vlc", "3.0.21"),
        choco("foo", std::nullopt),
        choco("chocolatey", "2.2.2"),
        choco("last", "1.0"),
    };
    // The order counts as well: the packages must come out as the lines stand in the fixture.
    EXPECT_EQ(choco_lines(test::fixture("choco/list.txt"), Source::Choco), expected);
}

TEST(ChocoParse, LineSplitting)
{
    struct Case {
        std::string_view name, text;
        // Only ids are compared, as these cases are about where one record ends and the next
        // begins.
        std::vector<std::string_view> ids;
    };
    Case const cases[] = {
        { "crlf", "a|1\r\nb|2\r\n", { "a", "b" } },
        { "lf", "a|1\nb|2\n", { "a", "b" } },
        { "no final line end", "a|1\nb|2", { "a", "b" } },
        // A lone CR is no line end: the record runs on into the next one.
        { "lone cr", "a|1\rb|2\n", { "a" } },
        { "empty", "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> ids;
        // Kept in a variable of its own because ids holds views into these packages, which must
        // still be there at the comparison below.
        auto const packages = choco_lines(c.text, Source::Choco);
        for (auto const& package : packages)
            ids.push_back(package.id);
        EXPECT_EQ(ids, c.ids);
    }
}

}
}
