/*
 * Drives ChocoSource from end to end against a simulated machine. Each test writes JSON files that
 * set the scene: the catalog of packages on offer, the state with what is installed, and in one
 * test a control file that shapes how the commands answer. Queries are tasks run to their end with
 * run_task, while install, upgrade and uninstall only yield a command, which run_command then
 * executes. What the commands change lives in the machine, so the steps within a test build on
 * each other and their order matters.
 */
#include <sources/ChocoSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

using records::Source;
using test::run_task;

// Shared by the tests because it is const; what differs between them is in each test's own
// SimMachine.
ChocoSource const CHOCO {};

// Two ids contain "git" and one does not, so a search for it has something to find and something
// to leave out.
constexpr std::string_view CATALOG = R"({"choco": [
    {"id": "git", "title": "Git", "version": "2.45.2", "tags": ["vcs"]},
    {"id": "git-lfs", "title": "Git LFS", "version": "3.5.1"},
    {"id": "vlc", "title": "VLC", "version": "3.0.21"}
]})";

// id, version, available version of each package.
using Rows = std::vector<std::tuple<std::string, std::string, std::string>>;

// Reduces packages to the three compared texts, so that a mismatch concerns only these. A missing
// version becomes "none", which keeps it apart from an empty one.
Rows rows(std::vector<records::Package> const& packages)
{
    Rows rows;
    for (auto const& package : packages)
        rows.emplace_back(
            package.id, package.version.value_or("none"), package.available_version.value_or("none"));
    return rows;
}

TEST(ChocoSim, QueriesAndOperationsRoundTrip)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    // One version behind the catalog's 2.45.2, which makes git the single update until it is
    // upgraded below.
    machine.write("state.json", R"({"choco": {"git": {"version": "2.44.0"}}})");

    EXPECT_EQ(
        run_task(CHOCO.detect()), (records::ManagerStatus { Source::Choco, true, false, std::nullopt }));

    auto hits = run_task(CHOCO.search("git"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_EQ(rows(*hits), (Rows { { "git", "2.45.2", "none" }, { "git-lfs", "3.5.1", "none" } }));

    auto info = run_task(CHOCO.app_info("vlc"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->version, "3.0.21");
    // An id the catalog lacks is a successful answer without a package, not an error.
    auto unknown = run_task(CHOCO.app_info("nothing-like-it"));
    ASSERT_FALSE(unknown.is_error()) << unknown.error().message;
    EXPECT_FALSE(*unknown);

    auto updates = run_task(CHOCO.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_EQ(rows(*updates), (Rows { { "git", "2.44.0", "2.45.2" } }));

    // After these two commands the state holds git at 2.45.2, up from 2.44.0, and a newly
    // installed vlc, which the list below must show.
    EXPECT_EQ(test::run_command(CHOCO.install_command("vlc")).exit_code, 0);
    EXPECT_EQ(test::run_command(CHOCO.upgrade_command("git")).exit_code, 0);
    auto installed = run_task(CHOCO.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(rows(*installed), (Rows { { "git", "2.45.2", "none" }, { "vlc", "3.0.21", "none" } }));
    for (auto const& package : *installed)
        EXPECT_TRUE(package.installed);

    // With git gone and vlc already at the catalog's version, no update is left and vlc alone
    // stays installed.
    EXPECT_EQ(test::run_command(CHOCO.uninstall_command("git")).exit_code, 0);
    updates = run_task(CHOCO.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_TRUE(updates->empty());
    installed = run_task(CHOCO.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(rows(*installed), (Rows { { "vlc", "3.0.21", "none" } }));
}

TEST(ChocoSim, OutputWithCrLfAndFailingExitCodesIsStillReadAndPinnedIsNoUpdate)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    machine.write("state.json",
        R"({"choco": {"git": {"version": "2.44.0", "pinned": true}, "vlc": {"version": "3.0.20"}}})");
    // Makes the commands end their lines with CR LF, exit with 1 and write to stderr, while their
    // normal output still holds the records.
    machine.write(
        "control.json", R"({"choco": {"*": {"crlf": true, "exit": 1, "stderr": "something failed"}}})");

    auto installed = run_task(CHOCO.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // The pinned git is still listed as installed; the pin only keeps it out of the updates.
    EXPECT_EQ(rows(*installed), (Rows { { "git", "2.44.0", "none" }, { "vlc", "3.0.20", "none" } }));
    // The pinned one is held back by choco itself, so it is no update.
    auto updates = run_task(CHOCO.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_EQ(rows(*updates), (Rows { { "vlc", "3.0.20", "3.0.21" } }));
    // Detection does look at the exit code.
    EXPECT_FALSE(run_task(CHOCO.detect()).available);
}

TEST(ChocoSim, MissingChoco)
{
    test::SimMachine machine;
    // Takes choco itself off the machine, unlike the failing exit code above, where it is there
    // and answers.
    machine.write("state.json", R"({"present": {"choco": false}})");
    EXPECT_EQ(run_task(CHOCO.detect()),
        (records::ManagerStatus { Source::Choco, false, false, "Chocolatey is not installed" }));
    // The shell's "not found" goes to stderr: an empty answer, not an error.
    auto installed = run_task(CHOCO.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_TRUE(installed->empty());
}

TEST(ChocoSim, OptionLikeIdNeverReachesChoco)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    // The refusal comes back as the error of install_command itself, so there is no command to
    // run; for a search it arrives as the result of the task.
    auto install = CHOCO.install_command("/source=https://example.invalid/feed");
    ASSERT_TRUE(install.is_error());
    EXPECT_EQ(install.error().message,
        "refused package id `/source=https://example.invalid/feed`: a package id beginning with \"/\" would "
        "be "
        "read by choco as an option");
    auto search = run_task(CHOCO.search("--version"));
    ASSERT_TRUE(search.is_error());
    EXPECT_EQ(search.error().message,
        "refused search query `--version`: a search query beginning with \"-\" would be read by choco as an "
        "option");
    // The empty call record shows that both were refused before choco was started, not turned down
    // by choco.
    EXPECT_EQ(machine.calls(), "");
}

}
}
