/*
 * Pins down how winget's printed text becomes package records, one parsing step at a time. Raw
 * output is first cut into clean lines, then display columns are measured so that cells can be cut
 * out of a table, and rows become packages; the JSON printed by the PowerShell module and the key
 * and value lines of winget's show command take routes of their own to the same record type. Most
 * tests walk a table of named inputs, while the fixture tests compare whole captured outputs,
 * order included. Nothing here starts a process or shares state, so the tests can run in any
 * order.
 */
#include <sources/WingetParse.h>

#include "SourceTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace marl::sources {

// gtest finds this printer through argument-dependent lookup, so it has to stand in the row's own
// namespace and not in the unnamed one below. Without it a failed comparison would not show the
// fields. A missing available version prints as none without quotes, which keeps it apart from an
// empty string, printed as two quotes.
void PrintTo(WingetRow const& row, std::ostream* out)
{
    *out << "{name \"" << row.name << "\", id \"" << row.id << "\", version \"" << row.version
         << "\", available " << (row.available ? '"' + *row.available + '"' : "none") << "}";
}

namespace {

// Returns the whole fixture as bytes. A fixture that cannot be opened is reported here and reads
// as an empty string, so the calling test goes on and its own comparison then runs on empty text.
std::string read_fixture(std::string const& name)
{
    // Binary mode matters on Windows: text mode would turn CR LF into LF, and the fixture with CR
    // LF line ends would no longer exercise them.
    std::ifstream file(std::string(MARL_TEST_FIXTURES) + "/winget/" + name, std::ios::binary);
    // An ASSERT macro cannot be used here, because it returns without a value and this function
    // returns a string.
    EXPECT_TRUE(file) << "missing fixture " << name;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Builds an expected record from the fields a table row can fill. Everything else stays as
// new_package leaves it, so a test that expects a publisher, homepage or description sets it on
// the result afterwards.
records::Package package(std::string id, std::string name, std::optional<std::string> version = {},
    std::optional<std::string> available = {}, Installed installed = Installed::Yes)
{
    auto result = records::new_package(std::move(id), std::move(name), records::Source::Winget);
    result.version = std::move(version);
    result.available_version = std::move(available);
    result.installed = installed == Installed::Yes;
    return result;
}

// Each LF ends a line and one CR before it goes with it; within the line only the text after the
// last remaining CR survives, as on a terminal that draws over itself.
TEST(WingetCleanOutputLines, RedrawsEscapesAndLineEnds)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::vector<std::string> expected;
    };
    // Worked through: "x\r\r\n" splits at the LF into "x\r\r" and "". One CR leaves with the line
    // end, the other still counts as a redraw, and nothing follows it, so the first line is empty
    // too. The text after the last LF is always a line of its own, which is why even empty input
    // gives one empty line.
    Case const cases[] = {
        { "CR LF line ends are read as line ends", "a\r\nb", { "a", "b" } },
        { "only one CR before LF belongs to the line end", "x\r\r\n", { "", "" } },
        { "redraws keep the last drawing", "50%\r100%\rName", { "Name" } },
        { "a spinner before the header leaves the header", "\r-\r\\\r|\r   \rName  Id\n",
            { "Name  Id", "" } },
        { "a piece ending in a lone CR is empty", "abc\r", { "" } },
        { "colour codes are removed and the end trimmed", "\x1b[32mOK\x1b[0m  ", { "OK" } },
        { "an escape without a letter drops the rest", "keep\x1b[12;", { "keep" } },
        { "the cursor-hiding sequence is removed", "\x1b[?25lName", { "Name" } },
        { "a text ending in LF ends with an empty line", "a\n", { "a", "" } },
        { "empty output is one empty line", "", { "" } },
        { "Unicode white space is trimmed from the end only", "  a\xe3\x80\x80\t", { "  a" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_output_lines(c.input), c.expected);
    }
}

// Widths are terminal columns, neither bytes nor characters. Table cells are found by these
// columns, so a wrong width for one name would shift every cell to its right.
TEST(WingetDisplayWidth, WideAndFullwidthTakeTwoColumns)
{
    struct Case {
        std::string_view text;
        std::size_t width;
    };
    // The first CJK text is six bytes and two characters but four columns wide; the accented word
    // is five bytes and four columns; the emoji is a single character of four bytes and takes two.
    Case const cases[] = {
        { "Steam", 5 }, { "\xe5\xbe\xae\xe4\xbf\xa1", 4 }, // two CJK ideographs
        { "\xef\xbc\xb1", 2 }, // fullwidth Q
        { "\xe2\x80\xa6", 1 }, // the ellipsis winget cuts names with
        { "caf\xc3\xa9", 4 }, { "\xf0\x9f\x98\x80", 2 }, // an emoji
        { "\xea\xb0\x80", 2 }, // a Hangul syllable
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_width(c.text), c.width);
    }
}

// The start is inclusive and the end exclusive, both counted in display columns. An empty range,
// or one that begins past the text, gives an empty token and no error.
TEST(WingetColumnToken, FirstWordOfTheCell)
{
    struct Case {
        std::string_view name;
        std::string_view line;
        std::size_t start;
        std::size_t end;
        std::string_view expected;
    };
    Case const cases[] = {
        { "leading blanks are skipped", "ab   1.0 x", 2, 10, "1.0" },
        { "a word is cut at the cell end", "ab 1.0.0.1", 3, 6, "1.0" },
        { "only blanks", "ab     ", 2, 7, "" },
        { "start at or past the end", "ab 1.0", 6, 9, "" },
        { "start not before end", "ab 1.0", 3, 3, "" },
        { "a tab is not a blank", "a\tb c", 0, 9, "a\tb" },
        { "columns count wide characters twice", "\xe5\xbe\xae\xe4\xbf\xa1 3.9", 5, 9, "3.9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(column_token(c.line, c.start, c.end), c.expected);
    }
}

// Column positions come from the header line directly above a line of dashes, and each row is then
// cut at those positions. The cases below fix what counts as header, separator and row.
TEST(WingetParseTable, SmallTables)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<WingetRow> expected;
    };
    // Id cells are kept whole with their inner blanks, while a version is only the first word
    // ("2.0 beta" gives "2.0"), except that a leading "<" stays with the number after it. In the
    // bounded case Version starts at column 10 and Available at 21, so "< 1.20.112" fills columns
    // 10 to 19. A separator needs at least three bytes and mostly dashes: 8 of 10 passes, 7 of 10
    // does not. An unusable first separator gives no rows at all, even when a good table follows.
    Case const cases[] = {
        { "all five columns",
            "Name   Id      Version Available Source\n"
            "---------------------------------------\n"
            "Foo    Foo.Bar 1.0     1.1       winget\n",
            { { "Foo", "Foo.Bar", "1.0", "1.1" } } },
        { "an empty Available cell is no key",
            "Name   Id      Version Available Source\n"
            "---------------------------------------\n"
            "Foo    Foo.Bar 1.0               winget\n",
            { { "Foo", "Foo.Bar", "1.0", std::nullopt } } },
        { "without Available and Source the version runs to the end",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 2.0 beta\n",
            { { "A", "A.A", "2.0", std::nullopt } } },
        { "the Id cell keeps its inner blanks",
            "Name                  Id                    Version\n"
            "---------------------------------------------------\n"
            "Microsoft Edge Update Microsoft Edge Update 1.3.185\n",
            { { "Microsoft Edge Update", "Microsoft Edge Update", "1.3.185", std::nullopt } } },
        { "a bounded version keeps its sign",
            "Name Id   Version    Available Source\n"
            "-------------------------------------\n"
            "Term M.WT < 1.20.112 1.20.113  winget\n",
            { { "Term", "M.WT", "< 1.20.112", "1.20.113" } } },
        { "a row shorter than the Id position is no row; one ending before Version has no version",
            "Name   Id      Version\n"
            "----------------------\n"
            "Foo\n"
            "Bar    Bar.Baz\n",
            { { "Bar", "Bar.Baz", "", std::nullopt } } },
        { "a blank line does not end the table",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n"
            "\n"
            "B    B.B 2\n",
            { { "A", "A.A", "1", std::nullopt }, { "B", "B.B", "2", std::nullopt } } },
        { "an empty Name cell",
            "Name Id  Version\n"
            "----------------\n"
            "     A.A 1\n",
            { { "", "A.A", "1", std::nullopt } } },
        { "a dashes line on the first line gives nothing",
            "---\n"
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n",
            {} },
        { "a header without Version gives nothing",
            "Name Id\n"
            "-------\n"
            "A    A.A\n",
            {} },
        { "no dashes line gives nothing", "Name Id Version\nA A.A 1\n", {} },
        { "two dashes are no separator", "Name Id  Version\n--\nA    A.A 1\n", {} },
        { "three dashes are a separator", "Name Id  Version\n---\nA    A.A 1\n",
            { { "A", "A.A", "1", std::nullopt } } },
        { "eight dashes in ten bytes are a separator", "Name Id  Version\n--------ab\nA    A.A 1\n",
            { { "A", "A.A", "1", std::nullopt } } },
        { "seven dashes in ten bytes are not", "Name Id  Version\n-------abc\nA    A.A 1\n", {} },
        { "a line that does not keep to the columns is no row",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n"
            "Installed:ok, retry\n",
            { { "A", "A.A", "1", std::nullopt } } },
        // The next three lines keep to the columns of the table above them by chance.
        { "a footer is no row",
            "Name       Id            Version\n"
            "--------------------------------\n"
            "A          A.A           1\n"
            "2 upgrades available.\n",
            { { "A", "A.A", "1", std::nullopt } } },
        { "a caption is no row",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n"
            "Some packages can be upgraded:\n",
            { { "A", "A.A", "1", std::nullopt } } },
        { "a second table is read with its own columns, its header is no row",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n"
            "Name Id  Version Available\n"
            "--------------------------\n"
            "Bee  B.B 1       2\n",
            { { "A", "A.A", "1", std::nullopt }, { "Bee", "B.B", "1", "2" } } },
        { "a later dashes line without a header is no row",
            "Name Id  Version\n"
            "----------------\n"
            "A    A.A 1\n"
            "\n"
            "----------------\n",
            { { "A", "A.A", "1", std::nullopt } } },
    };
    // The trace adds the case name to a failure, and EXPECT lets the remaining cases run after one
    // has failed.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_winget_table(c.text), c.expected);
    }
}

// Runs the full path from raw output to packages, so line cleaning, column measuring and row
// conversion have to agree with each other.
TEST(WingetTablePackages, InstalledListFixture)
{
    // Order counts in the comparison. The list mixes what makes columns hard: wide names, a name
    // cut with an ellipsis, ids that contain blanks or backslashes, and a version with a "<" sign.
    // Packages without a newer version expect no available version, not an empty one.
    std::vector<records::Package> const expected {
        package("Mozilla.Firefox", "Mozilla Firefox (x64 en-US)", "126.0", "126.0.1"),
        package("Microsoft.Edge", "Microsoft Edge", "125.0.2535.51"),
        package("Microsoft Edge Update", "Microsoft Edge Update", "1.3.185.29"),
        package("Tencent.WeChat", "\xe5\xbe\xae\xe4\xbf\xa1", "3.9.10.19"),
        package("ARP\\Machine\\X86\\QQ", "\xe8\x85\xbe\xe8\xae\xaf\xef\xbc\xb1\xef\xbc\xb1", "9.7.23.29394"),
        package("Microsoft.VCRedist.2015+.x64", "Microsoft Visual C++ 2015-2022 Redist\xe2\x80\xa6",
            "14.38.33135.0", "14.40.33810.0"),
        package("Microsoft.WindowsTerminal", "Windows Terminal", "< 1.20.11271.0", "1.20.11381.0"),
        package("ARP\\Machine\\X64\\Mozilla Firefox 126.0 (x64 en-US)", "Mozilla Firefox 126.0 (x64 en-US)",
            "126.0"),
        package("Valve.Steam", "Steam", "2.10.91.91"),
    };
    EXPECT_EQ(winget_table_packages(read_fixture("list.txt"), Installed::Yes), expected);
    // The same output with CR LF line ends.
    EXPECT_EQ(winget_table_packages(read_fixture("list-crlf.txt"), Installed::Yes), expected);
}

// The footers must add no packages, and rows from both tables must land in one list in the order
// they were printed.
TEST(WingetTablePackages, UpgradeFixtureWithFootersAndSecondTable)
{
    std::vector<records::Package> const expected {
        package("Microsoft.Edge", "Microsoft Edge", "124.0.2478.80", "125.0.2535.51"),
        package("7zip.7zip", "7-Zip 23.01 (x64)", "23.01", "24.05"),
        package("Discord.Discord", "Discord", "1.0.9", "1.0.9147"),
    };
    EXPECT_EQ(winget_table_packages(read_fixture("upgrade.txt"), Installed::Yes), expected);
}

// The extra column sits between Version and Source, so its text must not leak into the version. No
// available version is expected, and the caller's Installed::No is passed on to every record.
TEST(WingetTablePackages, SearchFixtureWithMatchColumn)
{
    std::vector<records::Package> const expected {
        package("Microsoft.VisualStudioCode", "Visual Studio Code", "1.89.1", {}, Installed::No),
        package("VSCodium.VSCodium", "VSCodium", "1.89.1.24130", {}, Installed::No),
        package("CodeBlocks.CodeBlocks", "Code::Blocks", "20.03", {}, Installed::No),
    };
    EXPECT_EQ(winget_table_packages(read_fixture("search.txt"), Installed::No), expected);
}

// Covers the two fallbacks of the row conversion: an empty name is replaced by the id, but a row
// without an id gives no package, since nothing could then be asked of winget about it.
TEST(WingetTablePackages, RowsWithoutAnIdAndEmptyNames)
{
    // The row ends before the Version column, so its version cell is empty; in the package that
    // becomes a missing version, not an empty string.
    auto const packages = winget_table_packages("Name Id  Version\n"
                                                "----------------\n"
                                                "     A.A\n",
        Installed::No);
    EXPECT_EQ(packages, std::vector { package("A.A", "A.A", {}, {}, Installed::No) });
    EXPECT_EQ(package_from_row(WingetRow { "Name", "", "1.0", std::nullopt }, Installed::Yes), std::nullopt);
    EXPECT_TRUE(winget_table_packages("", Installed::Yes).empty());
}

// Output that is not one complete JSON value gives an empty list and no error, so a caller cannot
// tell it from a module that found nothing.
TEST(WingetPackagesFromJson, Forms)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<records::Package> expected;
    };
    // Each element is judged alone: a bad element is dropped and its neighbours stay, and a member
    // of the wrong type reads as missing without costing the element. With a number as Version and
    // an array as Name, the record keeps its Id "A", has no version and takes "A" as its name.
    Case const cases[] = {
        { "empty output", "", {} },
        { "white space only", " \r\n\t", {} },
        { "null", "null", {} },
        { "not JSON", "Get-WinGetPackage : The term is not recognized", {} },
        { "text after the value", "{\"Id\":\"A\"} x", {} },
        { "an object without Id takes its Name", "{\"Name\":\"Foo\"}", { package("Foo", "Foo") } },
        { "an object without Name takes its Id", "{\"Id\":\"Foo.Bar\"}", { package("Foo.Bar", "Foo.Bar") } },
        { "an empty Id falls back to the Name", "{\"Id\":\"\",\"Name\":\"Foo\"}", { package("Foo", "Foo") } },
        { "an object with neither is dropped", "[{\"Name\":\"\"},{\"Version\":\"1\"}]", {} },
        { "elements that are not objects are dropped", "[5,{\"Id\":\"A\"},\"B\",null]",
            { package("A", "A") } },
        { "members of other types read as missing", "{\"Id\":\"A\",\"Version\":1.5,\"Name\":[\"x\"]}",
            { package("A", "A") } },
        { "member names are case-sensitive", "{\"id\":\"A\",\"Id\":\"B\",\"version\":\"1\"}",
            { package("B", "B") } },
        { "a string alone is a list of one that gives nothing", "\"A\"", {} },
        { "a byte-order mark before the output", "\xef\xbb\xbf[{\"Id\":\"A\",\"Version\":\"1\"}]",
            { package("A", "A", "1") } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packages_from_json(c.text, Installed::Yes), c.expected);
    }
}

// These captures hold what hand-written JSON above does not: the Source member, which ends up in
// the publisher field, and names with characters that PowerShell escapes.
TEST(WingetPackagesFromJson, WindowsPowerShellFixtures)
{
    auto firefox = package("Mozilla.Firefox", "Mozilla Firefox (x64 en-US)", "126.0");
    firefox.publisher = "winget";
    auto edge_update
        = package("ARP\\Machine\\X86\\Microsoft Edge Update", "Microsoft Edge Update", "1.3.185.29");
    auto tool = package("Tom.Tool", "Tom's <Tool> & Co");
    auto wechat = package("Tencent.WeChat", "\xe5\xbe\xae\xe4\xbf\xa1", "3.9.10.19");
    wechat.publisher = "winget";
    // The extra parentheses are needed: braces do not shield commas from the preprocessor, which
    // would otherwise see too many macro arguments.
    EXPECT_EQ(packages_from_json(read_fixture("installed-ps51.json"), Installed::Yes),
        (std::vector { firefox, edge_update, tool, wechat }));

    // One result is written as a bare object; this one also starts with a byte-order mark.
    EXPECT_EQ(packages_from_json(read_fixture("updates-single.json"), Installed::Yes),
        std::vector { package("Microsoft.Edge", "Microsoft Edge", "124.0.2478.80", "125.0.2535.51") });
}

// The result is empty unless a Found line with brackets or a key with a value was seen. The id
// always comes from the caller, so a record can exist even when the text holds no field the parser
// stores.
TEST(WingetParseShow, Lines)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<records::Package> expected;
    };
    // Starts from the record a bare hit gives, named after its id and not installed, and applies
    // the case's change to it. Each case then states only what its text adds.
    auto with = [](auto change) {
        auto result = package("Foo.Id", "Foo.Id", {}, {}, Installed::No);
        change(result);
        return std::optional { result };
    };
    // "Tags: tools" and "version: 1" set no field but still prove that a package was shown, so
    // they give the bare record, while "Version:" without a value proves nothing. Keys and values
    // are trimmed, and a value begins after the first colon, so an address with a port survives
    // whole.
    Case const cases[] = {
        { "the last bracket ends the name", "Found Foo [Bar] [Foo.Id]\n",
            with([](records::Package& p) { p.name = "Foo [Bar]"; }) },
        { "a Found line without brackets is ignored", "Found nothing\n", std::nullopt },
        { "an empty name keeps the id", "Found  [Foo.Id]\n", with([](records::Package&) {}) },
        { "no colon and no Found line", "No package found matching input criteria.\n", std::nullopt },
        { "another key still counts", "Tags: tools\n", with([](records::Package&) {}) },
        { "an empty value does not count", "Version:\n", std::nullopt },
        { "values keep their colons and later keys replace earlier ones",
            "Homepage: http://a\nHomepage: https://b:8443/x\nVersion: 1\n  Description:  two words \n",
            with([](records::Package& p) {
                p.homepage = "https://b:8443/x";
                p.version = "1";
                p.description = "two words";
            }) },
        { "keys are case-sensitive", "version: 1\n", with([](records::Package&) {}) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_winget_show(c.text, "Foo.Id"), c.expected);
    }
}

// The description contains a colon of its own, and the version here is the one on offer, so the
// record is not marked as installed.
TEST(WingetParseShow, Fixtures)
{
    auto expected = package("Microsoft.VisualStudioCode", "Visual Studio Code", "1.89.1", {}, Installed::No);
    expected.publisher = "Microsoft Corporation";
    expected.homepage = "https://code.visualstudio.com";
    expected.description = "Code editing. Redefined. Free, open source: runs everywhere.";
    EXPECT_EQ(parse_winget_show(read_fixture("show.txt"), "Microsoft.VisualStudioCode"), expected);
    // The answer for an unknown id has to be empty; a bare record would look like a package that
    // exists.
    EXPECT_EQ(parse_winget_show(read_fixture("show-missing.txt"), "Nope"), std::nullopt);
}

}
}
