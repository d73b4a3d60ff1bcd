/*
 * Checks the Microsoft Store source, which works through `winget` limited to the `msstore` source.
 * Command lines and table rows are tested as plain values, while searches and details run against
 * a simulated winget that records its calls. The fixture makes the simulation before the source is
 * used, and tests that need other data write its files before they query. Comparing whole packages
 * and whole call lists also catches a field or a call too many.
 */
#include <sources/MsStoreSource.h>

#include "WingetSim.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace marl::sources {
namespace {

using test::run_task;
using Calls = std::vector<std::vector<std::string>>;

// Sets just the version on a new package, so comparing with it also shows that the installed flag
// and the available version were left as new_package makes them.
records::Package store_package(std::string id, std::string name, std::optional<std::string> version)
{
    auto result = records::new_package(std::move(id), std::move(name), records::Source::MsStore);
    result.version = std::move(version);
    return result;
}

TEST(MsStoreSourceCommands, OperationCommandLines)
{
    MsStoreSource const source;
    struct Case {
        std::string_view name;
        ErrorOr<runner::CommandLine> actual;
        std::vector<std::string> expected;
    };
    // Uninstall differs in two ways: it leaves out `--source msstore` as well as the agreement to
    // package terms, which only installing and upgrading pass.
    Case const cases[] = {
        { "install", source.install_command("9NCBCSZSJRSB"),
            { "install", "--id", "9NCBCSZSJRSB", "-e", "--source", "msstore", "--accept-package-agreements",
                "--accept-source-agreements" } },
        { "upgrade", source.upgrade_command("9NCBCSZSJRSB"),
            { "upgrade", "--id", "9NCBCSZSJRSB", "-e", "--source", "msstore", "--accept-package-agreements",
                "--accept-source-agreements" } },
        { "uninstall names no source", source.uninstall_command("Foo.Bar"),
            { "uninstall", "--id", "Foo.Bar", "-e", "--accept-source-agreements" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.actual.is_error()) << c.actual.error().message;
        EXPECT_EQ(c.actual.value(), (runner::CommandLine { "winget", c.expected }));
    }

    // The id is an option that would name another source, so letting it through could undo the
    // `msstore` limit. All three operations must refuse it with this one text.
    auto const refused
        = "refused package id `--source=winget`: a package id beginning with \"-\" would be read by "
          "winget as an option";
    for (auto const& result : { source.install_command("--source=winget"),
             source.upgrade_command("--source=winget"), source.uninstall_command("--source=winget") }) {
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, refused);
    }
}

TEST(MsStoreSourceRows, NeverInstalledNorAvailable)
{
    // A row is name, id, version, available version. The \"2.0\" is dropped, while \"Unknown\" is
    // kept as the version word for word.
    EXPECT_EQ(msstore_package_from_row({ "Spotify", "9NCBCSZSJRSB", "Unknown", "2.0" }),
        store_package("9NCBCSZSJRSB", "Spotify", "Unknown"));
    // An empty name falls back to the id, and an empty version becomes none instead of an empty
    // string.
    EXPECT_EQ(msstore_package_from_row({ "", "9WZDNCRFJ3TJ", "", std::nullopt }),
        store_package("9WZDNCRFJ3TJ", "9WZDNCRFJ3TJ", std::nullopt));
    // Without an id there is nothing to install or look up by, so the row gives no package at all.
    EXPECT_EQ(msstore_package_from_row({ "Name", "", "1", std::nullopt }), std::nullopt);
}

// GoogleTest builds this anew for each test, so the recorded calls start empty and files written
// by one test do not reach the next.
class MsStoreSourceSim : public ::testing::Test {
protected:
    test::WingetSim sim;
    MsStoreSource const source;
};

TEST_F(MsStoreSourceSim, SearchAndDetails)
{
    auto const hits = run_task(source.search("Netflix"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_EQ(hits.value(), std::vector { store_package("9WZDNCRFJ3TJ", "Netflix", "Unknown") });

    // Registry ids are looked up too: the Store has no prefix it refuses.
    auto const arp = run_task(source.app_info("ARP\\Machine\\X64\\Foo"));
    ASSERT_FALSE(arp.is_error()) << arp.error().message;
    // An id that is not found is a success holding an empty optional, not an error.
    EXPECT_EQ(arp.value(), std::nullopt);

    auto const info = run_task(source.app_info("9NCBCSZSJRSB"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    // Details start from the same id, name and version as a hit and add publisher, homepage and
    // description.
    auto expected = store_package("9NCBCSZSJRSB", "Spotify - Music and Podcasts", "Unknown");
    expected.publisher = "Spotify AB";
    expected.homepage = "https://www.spotify.com/";
    expected.description = "Listen to music and podcasts.";
    EXPECT_EQ(info.value(), expected);

    // Compares the full record in order, so a retry or an extra lookup would fail the test. The
    // calls themselves show that search has no `-e`, while both lookups do.
    EXPECT_EQ(sim.calls(),
        (Calls {
            { "winget", "search", "--query", "Netflix", "--source", "msstore", "--accept-source-agreements" },
            { "winget", "show", "--id", "ARP\\Machine\\X64\\Foo", "-e", "--source", "msstore",
                "--accept-source-agreements" },
            { "winget", "show", "--id", "9NCBCSZSJRSB", "-e", "--source", "msstore",
                "--accept-source-agreements" },
        }));
}

TEST_F(MsStoreSourceSim, SearchKeepsTheFirstSixtyAndDropsAvailable)
{
    std::string catalog = R"({"msstore": [)";
    // Builds 75 entries whose ids are padded to ten digits, so i = 1 gives `9N0000000001`. The
    // comma goes before every entry but the first, which keeps the JSON valid.
    for (int i = 1; i <= 75; ++i)
        catalog += fmt::format(R"({}{{"id": "9N{:010}", "name": "Store App {:02}", "version": "1.{}"}})",
            i == 1 ? "" : ",", i, i, i);
    catalog += "]}";
    sim.write("catalog.json", catalog);
    auto const hits = run_task(source.search("Store App"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    // The limit cuts the end of the list: with numbers starting at 1, entry 60 is the last one
    // kept and 61 to 75 are gone.
    ASSERT_EQ(hits.value().size(), 60U);
    EXPECT_EQ(hits.value().front(), store_package("9N0000000001", "Store App 01", "1.1"));
    EXPECT_EQ(hits.value().back(), store_package("9N0000000060", "Store App 60", "1.60"));

    // A table with an Available column gives no available version and nothing installed.
    sim.write("control.json", R"({"winget": {"msstore-search": {"stdout":
        "Name  Id     Version Available Source\n-------------------------------------\nStore 9NX123 1.0     2.0       msstore\n"}}})");
    auto const table = run_task(source.search("Store"));
    ASSERT_FALSE(table.is_error()) << table.error().message;
    // The \"2.0\" under Available must not show up anywhere, neither as the version nor as an
    // available one.
    EXPECT_EQ(table.value(), std::vector { store_package("9NX123", "Store", "1.0") });
}

TEST_F(MsStoreSourceSim, WithoutWinget)
{
    // The fixture has already set up its simulated winget, so the path is emptied here to take it
    // away again for this test.
    test::EmptyPath nothing_on_path;
    EXPECT_EQ(run_task(source.detect()),
        (records::ManagerStatus { records::Source::MsStore, false, false,
            "Microsoft Store search needs winget (ships with Windows 11)" }));

    // No lists of its own: both answer at once, whether or not winget is there.
    for (auto list : { &MsStoreSource::list_installed, &MsStoreSource::list_updates }) {
        // The loop holds member pointers, hence the `->*` call through the source's address.
        auto const answer = run_task((source.*list)());
        ASSERT_FALSE(answer.is_error()) << answer.error().message;
        EXPECT_TRUE(answer.value().empty());
    }

    auto const hits = run_task(source.search("x"));
    ASSERT_TRUE(hits.is_error());
    // Unlike the two lists, a search does need the program, so here its absence is an error.
    EXPECT_TRUE(hits.error().message.starts_with("failed to run `winget`: ")) << hits.error().message;
}

TEST_F(MsStoreSourceSim, DetectAndRefusals)
{
    // The only call in this test that may start winget. Its `--version` is the single entry
    // expected in the record at the end.
    EXPECT_EQ(
        run_task(source.detect()), (records::ManagerStatus { records::Source::MsStore, true, false, {} }));

    // The query is refused before a program starts, as is the id below. Either one getting through
    // would add a call to the record.
    auto const hits = run_task(source.search("-q"));
    ASSERT_TRUE(hits.is_error());
    EXPECT_EQ(hits.error().message,
        "refused search query `-q`: a search query beginning with \"-\" would be read by winget as an "
        "option");
    auto const info = run_task(source.app_info("--id"));
    ASSERT_TRUE(info.is_error());
    EXPECT_EQ(info.error().message,
        "refused package id `--id`: a package id beginning with \"-\" would be read by winget as an option");

    // The Store never asks the PowerShell module.
    EXPECT_EQ(sim.calls(), (Calls { { "winget", "--version" } }));
}

}
}
