/*
 * Runs the Scoop source end to end against simulated managers, from building a command to parsing
 * what it printed. A SimMachine must exist before a query is run, because it redirects PATH and
 * the state folder for as long as it lives. The JSON files written into it decide what the
 * simulated scoop knows and has installed. Install, upgrade and uninstall commands change that
 * state, so the steps of the round-trip test depend on their order.
 */
#include <sources/ScoopSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

using records::Package;
using records::Source;
using test::run_task;

// This object is built before any test has changed PATH and is shared by them all, so it must not
// remember anything about the machine from one call to the next.
ScoopSource const SCOOP {};

// The entries differ on purpose: ripgrep can be found through its binary and has a colon in its
// description, vscode is in a second bucket, and "it's" needs quoting on the command line.
constexpr std::string_view CATALOG = R"({"scoop": [
    {"name": "ripgrep", "bucket": "main", "version": "14.1.0", "description": "Recursive search: fast",
     "homepage": "https://rg.example/", "license": "MIT", "bin": ["rg.exe"]},
    {"name": "fd", "bucket": "main", "version": "10.1.0", "description": "A simple find", "homepage": "https://fd.example/"},
    {"name": "vscode", "bucket": "extras", "version": "1.90.2", "description": "Editor"},
    {"name": "it's", "bucket": "main", "version": "1.0"}
]})";

// Ripgrep is installed at 14.0.3 while the catalog has 14.1.0, which makes exactly one update
// pending at the start.
constexpr std::string_view STATE = R"({"scoop": {"buckets": ["main", "extras"], "upToDate": true,
    "apps": {"ripgrep": {"version": "14.0.3", "bucket": "main"}}}})";

// The expected form of an entry from the export: the name serves as the id too, and the bucket
// becomes the publisher.
Package installed_app(std::string name, std::string version, std::string bucket)
{
    auto package = records::new_package(name, name, Source::Scoop);
    package.version = std::move(version);
    package.publisher = std::move(bucket);
    package.installed = true;
    return package;
}

TEST(ScoopSim, QueriesAndOperationsRoundTrip)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    machine.write("state.json", STATE);

    EXPECT_EQ(
        run_task(SCOOP.detect()), (records::ManagerStatus { Source::Scoop, true, false, std::nullopt }));

    auto installed = run_task(SCOOP.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(*installed, (std::vector<Package> { installed_app("ripgrep", "14.0.3", "main") }));

    auto updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    ASSERT_EQ(updates->size(), 1u);
    EXPECT_EQ(updates->front().id, "ripgrep");
    EXPECT_EQ(updates->front().version, "14.0.3");
    EXPECT_EQ(updates->front().available_version, "14.1.0");

    auto hits = run_task(SCOOP.search("fd"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().version, "10.1.0");
    EXPECT_EQ(hits->front().publisher, "main");
    // A hit by binary name has a fourth word, which is not read.
    hits = run_task(SCOOP.search("rg.exe"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().id, "ripgrep");

    auto info = run_task(SCOOP.app_info("ripgrep"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->description, "Recursive search: fast");
    EXPECT_EQ((*info)->homepage, "https://rg.example/");
    EXPECT_EQ((*info)->publisher, "main");
    // Ripgrep is installed on this machine, yet info does not say so; only the installed list and
    // the update list set that flag.
    EXPECT_FALSE((*info)->installed);
    // The apostrophe has to survive PowerShell quoting for the simulated scoop to find this name
    // in the catalog.
    auto quoted = run_task(SCOOP.app_info("it's"));
    ASSERT_FALSE(quoted.is_error()) << quoted.error().message;
    ASSERT_TRUE(*quoted);
    EXPECT_EQ((*quoted)->name, "it's");
    // An unknown app is a successful call with an empty optional, so callers must check for an
    // error first and for a value second.
    auto unknown = run_task(SCOOP.app_info("nothing"));
    ASSERT_FALSE(unknown.is_error()) << unknown.error().message;
    EXPECT_FALSE(*unknown);

    // Each command acts on the state left by the one before. Ripgrep goes from 14.0.3 to 14.1.0,
    // vscode is added under its bucket-qualified id, and fd is installed and then removed, so the
    // list below must hold two apps and not three.
    EXPECT_EQ(test::run_command(SCOOP.install_command("extras/vscode")).exit_code, 0);
    EXPECT_EQ(test::run_command(SCOOP.upgrade_command("ripgrep")).exit_code, 0);
    EXPECT_EQ(test::run_command(SCOOP.install_command("fd")).exit_code, 0);
    EXPECT_EQ(test::run_command(SCOOP.uninstall_command("fd")).exit_code, 0);
    installed = run_task(SCOOP.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(*installed,
        (std::vector<Package> {
            installed_app("ripgrep", "14.1.0", "main"), installed_app("vscode", "1.90.2", "extras") }));
    updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_TRUE(updates->empty());
}

TEST(ScoopSim, ByteOrderMarkAndCrLfOutput)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    machine.write("state.json", STATE);
    // Makes the simulated powershell begin its output with a byte-order mark and end lines with CR
    // LF. The answers must be the same as without them.
    machine.write("control.json", R"({"powershell": {"*": {"bom": true, "crlf": true}}})");

    EXPECT_TRUE(run_task(SCOOP.detect()).available);
    auto installed = run_task(SCOOP.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(*installed, (std::vector<Package> { installed_app("ripgrep", "14.0.3", "main") }));
    auto updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    ASSERT_EQ(updates->size(), 1u);
    EXPECT_EQ(updates->front().available_version, "14.1.0");
    auto info = run_task(SCOOP.app_info("fd"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->name, "fd");
    EXPECT_EQ((*info)->homepage, "https://fd.example/");
}

TEST(ScoopSim, ManifestRemovedIsNotAnUpdate)
{
    test::SimMachine machine;
    machine.write("catalog.json", CATALOG);
    // The app "gone" is installed but absent from the catalog, so its status row has no latest
    // version. It must be skipped without hiding the real update of ripgrep.
    machine.write("state.json",
        R"({"scoop": {"buckets": ["main"], "apps": {"gone": {"version": "1.0", "bucket": "main"},
            "ripgrep": {"version": "14.0.3", "bucket": "main"}}}})");
    auto updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    ASSERT_EQ(updates->size(), 1u);
    EXPECT_EQ(updates->front().id, "ripgrep");
    EXPECT_EQ(updates->front().available_version, "14.1.0");
}

TEST(ScoopSim, MissingScoop)
{
    test::SimMachine machine;
    machine.write("state.json", R"({"present": {"scoop": false}})");
    EXPECT_EQ(run_task(SCOOP.detect()),
        (records::ManagerStatus { Source::Scoop, false, false, "Scoop is not installed" }));
    // Without scoop the output is empty. A search reads that as no hits, but the installed list
    // needs a JSON document and therefore reports a parse error.
    auto hits = run_task(SCOOP.search("git"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_TRUE(hits->empty());
    auto installed = run_task(SCOOP.list_installed());
    ASSERT_TRUE(installed.is_error());
    EXPECT_EQ(installed.error().message,
        "could not parse `scoop export`: EOF while parsing a value at line 1 column 0");
}

TEST(ScoopSim, OptionLikeIdNeverReachesScoop)
{
    test::SimMachine machine;
    auto uninstall = SCOOP.uninstall_command("--purge");
    ASSERT_TRUE(uninstall.is_error());
    EXPECT_EQ(uninstall.error().message,
        "refused package id `--purge`: a package id beginning with \"-\" would be read by scoop as an "
        "option");
    auto info = run_task(SCOOP.app_info("-v"));
    ASSERT_TRUE(info.is_error());
    EXPECT_EQ(info.error().message,
        "refused package id `-v`: a package id beginning with \"-\" would be read by scoop as an option");
    // An empty call log shows that the refusal came before any process was started, not from scoop
    // itself.
    EXPECT_EQ(machine.calls(), "");
}

}
}
