/*
 * Runs the detection, listing, info and search commands against simulated package managers. Their
 * catalog and installed packages are JSON files written before each test, and a record of the
 * calls they receive shows which tools were asked and with what. Most checks pick single fields
 * out of an answer, so they pin order and number of entries without fixing the rest of the body.
 * The last test reads uninstall entries from the registry instead.
 */
#include "CommandTestSupport.h"
#include "UninstallEntries.h"

using marl::test::failed;
using marl::test::field_of_each;
using marl::test::ok;
using marl::test::sim_file;

namespace {

class ListingCommands : public marl::test::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // The catalog is what a source offers, the state below what is installed. Git from winget
        // differs between them, 2.45.2 against 2.44.0, while git from choco is the same in both.
        sim_file("catalog.json", R"({
          "winget": [{"id": "Git.Git", "name": "Git", "version": "2.45.2"},
                     {"id": "Microsoft.VisualStudioCode", "name": "Visual Studio Code", "version": "1.90.0",
                      "publisher": "Microsoft Corporation"},
                     {"id": "7zip.7zip", "name": "7-Zip", "version": "24.08"}],
          "choco": [{"id": "git", "title": "git", "version": "2.45.2"}],
          "scoop": [{"name": "vscode", "bucket": "extras", "version": "1.90.0"},
                    {"name": "git", "bucket": "main", "version": "2.45.2"}]
        })");
        sim_file("state.json", R"({
          "winget": {"Git.Git": {"version": "2.44.0"}, "7zip.7zip": {"version": "24.08"}},
          "choco": {"git": {"version": "2.45.2"}},
          "scoop": {"buckets": ["main", "extras"], "apps": {"git": {"version": "2.45.2", "bucket": "main"}}}
        })");
    }
};

TEST_F(ListingCommands, DetectionAnswersFourManagersInSourceOrder)
{
    // Holds back winget's version reply, so the other managers can finish first. Winget must still
    // lead the list: the order comes from the sources, not from who answers first.
    sim_file("control.json", R"({"winget":{"version":{"delay":0.5}}})");
    auto answer = call("detect_managers");
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(field_of_each(answer.body, "source"),
        (std::vector<std::string> { "winget", "scoop", "choco", "msstore" }));
}

TEST_F(ListingCommands, InstalledListsMergeAndSortByName)
{
    auto answer = call("list_installed", R"({"sources":["scoop","winget","choco"]})");
    ASSERT_TRUE(answer.ok) << answer.body;
    auto names = field_of_each(answer.body, "name");
    auto sources = field_of_each(answer.body, "source");
    ASSERT_EQ(names.size(), sources.size());
    for (std::size_t i = 1; i < names.size(); ++i) {
        // Names are compared without regard to case, as the list is sorted. The parameter is an
        // `unsigned char` because `std::tolower` is undefined for negative values.
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            return s;
        };
        EXPECT_LE(lower(names[i - 1]), lower(names[i])) << answer.body;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "7-Zip"), 1);
}

TEST_F(ListingCommands, RepeatedSourcesAreAskedTwice)
{
    auto once = field_of_each(call("list_installed", R"({"sources":["choco"]})").body, "id");
    auto twice = field_of_each(call("list_installed", R"({"sources":["choco","choco"]})").body, "id");
    // A source named twice is not folded into one, so each of its packages appears twice.
    EXPECT_EQ(twice.size(), once.size() * 2);
}

TEST_F(ListingCommands, AFailingSourceHidesNothingElse)
{
    // Chocolatey cannot be started at all: its queries fail.
    hide_tool("choco");
    auto partial = call("list_installed", R"({"sources":["choco","scoop"]})");
    ASSERT_TRUE(partial.ok) << partial.body;
    EXPECT_EQ(field_of_each(partial.body, "source"), (std::vector<std::string> { "scoop" }));

    // With no other source to give results, the failure becomes the answer instead of an empty
    // list.
    EXPECT_EQ(call("list_installed", R"({"sources":["choco"]})"),
        failed("Couldn't read installed apps (a package manager timed out or failed)."));
    // Scoop answers, but with nothing: the failure shows.
    EXPECT_EQ(call("list_updates", R"({"sources":["scoop","choco"]})"),
        failed("Couldn't check for updates (a package manager timed out or failed)."));
}

TEST_F(ListingCommands, SourcesWithoutListsAnswerEmpty)
{
    EXPECT_EQ(call("list_installed", R"({"sources":[]})"), ok("[]"));
    EXPECT_EQ(call("list_installed", R"({"sources":["msstore","local"]})"), ok("[]"));
    EXPECT_EQ(call("list_updates", R"({"sources":["local"]})"), ok("[]"));
    // Neither `msstore` nor `local` starts a tool for these lists; they add nothing and do not
    // count as failures.
    EXPECT_TRUE(marl::test::sim_calls().empty());
}

TEST_F(ListingCommands, AppInfoAnswersThePackageOrNull)
{
    auto known = call("app_info", R"({"source":"winget","id":"Git.Git"})");
    ASSERT_TRUE(known.ok) << known.body;
    // `to_json()` gives JSON text, so the expected value includes the quotes.
    EXPECT_EQ(marl::test::parse_json(known.body).find("id")->to_json(), R"("Git.Git")");
    EXPECT_EQ(call("app_info", R"({"source":"local","id":"C:\\x.msi"})"), ok("null"));
    // An id the source does not know is answered with null, not with an error.
    EXPECT_EQ(call("app_info", R"({"source":"winget","id":"No.Such"})"), ok("null"));
}

TEST_F(ListingCommands, SearchGroupsHitsAcrossSources)
{
    auto answer = call("search", R"({"query":"  git ","sources":["scoop","winget"]})");
    ASSERT_TRUE(answer.ok) << answer.body;
    auto groups = marl::test::parse_json(answer.body);
    ASSERT_TRUE(groups.is_array());
    ASSERT_EQ(groups.if_array()->size(), 1u) << answer.body;
    auto const& git = groups.if_array()->front();
    EXPECT_EQ(field_of_each(git.find("variants")->to_json(), "source"),
        (std::vector<std::string> { "winget", "scoop" }))
        << "one group for both sources, winget first: " << answer.body;
    // The quotes are part of the searched text: an untrimmed `"  git "` would not match.
    EXPECT_EQ(marl::test::count_calls_containing(R"("git")"), 1u) << "the query reaches winget trimmed";
}

TEST_F(ListingCommands, ARepeatedSourceGivesEveryHitTwice)
{
    auto answer = call("search", R"({"query":"git","sources":["winget","winget"]})");
    ASSERT_TRUE(answer.ok) << answer.body;
    auto groups = marl::test::parse_json(answer.body);
    ASSERT_EQ(groups.if_array()->size(), 1u) << answer.body;
    // The repeated hits end up as two variants of one group, not as two groups.
    EXPECT_EQ(field_of_each(groups.if_array()->front().find("variants")->to_json(), "id"),
        (std::vector<std::string> { "Git.Git", "Git.Git" }));
}

TEST_F(ListingCommands, BlankQueryAsksNoSource)
{
    // The JSON escapes stand for a tab and the ideographic space U+3000, so blank means more than
    // ASCII spaces.
    EXPECT_EQ(call("search", R"({"query":" \t\u3000","sources":["winget","scoop"]})"), ok("[]"));
    EXPECT_TRUE(marl::test::sim_calls().empty());
    // The blank query alone would give an empty list, but the malformed `sources` still fails the
    // call.
    EXPECT_EQ(call("search", R"({"query":" ","sources":"winget"})").ok, false)
        << "both arguments are read first";
}

TEST_F(ListingCommands, FastListReadsTheRegistry)
{
    // The flag selects the user's entries when true and the machine's when false, as the expected
    // ids show. The empty version does not keep an entry off the list.
    marl::test::UninstallEntries entries(
        { { false, "Marl case Zed", "Zed", "1.0" }, { true, "Marl case alpha", "alpha", "" } });
    auto answer = call("list_installed_fast");
    ASSERT_TRUE(answer.ok) << answer.body;
    // Only the case's own: a machine's registry holds more.
    auto ids = field_of_each(answer.body, "id");
    std::erase_if(ids, [](std::string const& id) { return id.find("\\Marl case ") == std::string::npos; });
    // `alpha` comes before `Zed` although it was given second and although a plain byte comparison
    // would put the capital Z first.
    EXPECT_EQ(ids,
        (std::vector<std::string> { "ARP\\User\\X64\\Marl case alpha", "ARP\\Machine\\X64\\Marl case Zed" }))
        << answer.body;
}

}
