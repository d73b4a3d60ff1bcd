/*
 * Checks which programs the winget source runs, in which order, and what it makes of their
 * answers. A test writes state, control, catalog or registry files for the simulated machine, runs
 * one operation to its end through run_task, and then compares the result and often the logged
 * command lines as well. Whether the PowerShell module is present is asked once and stored for the
 * whole process: the simulated machine clears that answer when it is made and destroyed, and a
 * test that changes the module's presence midway has to clear it itself. The command line tests at
 * the start only build commands and run nothing.
 */
#include <sources/WingetSource.h>

#include "WingetSim.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace marl::sources {
namespace {

using test::powershell_call;
using test::run_task;
using Calls = std::vector<std::vector<std::string>>;

// The scripts here are compared with the logged command lines character by character, so a change
// to a script in the source, even in its blanks, has to be repeated here. powershell_call puts the
// common prefix in front. This one prints yes only if the module loads and has the command.
constexpr std::string_view PROBE_SCRIPT
    = "try { Import-Module Microsoft.WinGet.Client -ErrorAction Stop; if (Get-Command Get-WinGetPackage "
      "-ErrorAction SilentlyContinue) { 'yes' } } catch { }";
// Passes on no available version, so packages listed through the module carry none, unlike those
// read from winget's table. Source is what later appears as the publisher.
constexpr std::string_view INSTALLED_SCRIPT
    = "Get-WinGetPackage | ForEach-Object { [pscustomobject]@{ Name=$_.Name; Id=$_.Id; "
      "Version=$_.InstalledVersion; Source=$_.Source } } | ConvertTo-Json -Depth 3";
// The @() makes the versions an array even if a single string comes back; indexing a bare string
// would give its first character. Source is not selected, so updates found this way have no
// publisher.
constexpr std::string_view UPDATES_SCRIPT
    = "Get-WinGetPackage | Where-Object IsUpdateAvailable | ForEach-Object { [pscustomobject]@{ "
      "Name=$_.Name; "
      "Id=$_.Id; Version=$_.InstalledVersion; Available=(@($_.AvailableVersions)[0]) } } | ConvertTo-Json "
      "-Depth 3";

// Takes the query already quoted for PowerShell, for example 'it''s' with its outer quotes. The
// doubled braces are fmt's escapes and come out as single ones.
std::string search_script(std::string_view quoted)
{
    return fmt::format("Find-WinGetPackage -Query {} -Source winget | ForEach-Object {{ [pscustomobject]@{{ "
                       "Name=$_.Name; Id=$_.Id; Version=$_.Version }} }} | ConvertTo-Json -Depth 3",
        quoted);
}

// Only ids and installed versions are given here. The display names and newer versions that the
// tests expect, such as 24.08 for the first package, come from the simulated catalog.
constexpr std::string_view TWO_INSTALLED = R"({"winget": {"7zip.7zip": {"version": "23.01"},
    "VideoLAN.VLC": {"version": "3.0.21"}}})";
constexpr std::string_view TWO_INSTALLED_WITH_MODULE = R"({"present": {"wingetModule": true},
    "winget": {"7zip.7zip": {"version": "23.01"}, "VideoLAN.VLC": {"version": "3.0.21"}}})";

// The version has no default, so a record without one has to say so with {}. Installed defaults to
// true, and search hits and shown packages pass false.
records::Package package(std::string id, std::string name, std::optional<std::string> version,
    std::optional<std::string> available = {}, bool installed = true)
{
    auto result = records::new_package(std::move(id), std::move(name), records::Source::Winget);
    result.version = std::move(version);
    result.available_version = std::move(available);
    result.installed = installed;
    return result;
}

// Builds the whole expected message. refusal("package id", "-x") names the package id twice, once
// before the quoted value and once in the reason, because {0} is used in both places.
std::string refusal(std::string_view what, std::string_view value)
{
    return fmt::format(
        "refused {0} `{1}`: a {0} beginning with \"-\" would be read by winget as an option", what, value);
}

// Compares the full argument list, so a missing, extra or reordered flag fails. Uninstall does not
// take the flag that accepts package agreements, which the other two need to run without a prompt.
TEST(WingetSourceCommands, OperationCommandLines)
{
    WingetSource const source;
    struct Case {
        std::string_view name;
        ErrorOr<runner::CommandLine> actual;
        std::vector<std::string> expected;
    };
    // Contains blanks, backslashes and parentheses. It must stay one element of the argument list,
    // with no quotes added to it.
    std::string const arp = "ARP\\Machine\\X64\\Mozilla Firefox 126.0 (x64 en-US)";
    Case const cases[] = {
        { "install", source.install_command("Foo.Bar"),
            { "install", "--id", "Foo.Bar", "-e", "--silent", "--accept-package-agreements",
                "--accept-source-agreements" } },
        { "upgrade", source.upgrade_command("Foo.Bar"),
            { "upgrade", "--id", "Foo.Bar", "-e", "--silent", "--accept-package-agreements",
                "--accept-source-agreements" } },
        { "uninstall", source.uninstall_command("Foo.Bar"),
            { "uninstall", "--id", "Foo.Bar", "-e", "--silent", "--accept-source-agreements" } },
        { "an id with blanks and backslashes is one argument", source.uninstall_command(arp),
            { "uninstall", "--id", arp, "-e", "--silent", "--accept-source-agreements" } },
        { "a dash inside an id is fine", source.install_command("Foo-Bar"),
            { "install", "--id", "Foo-Bar", "-e", "--silent", "--accept-package-agreements",
                "--accept-source-agreements" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // value() may be read only once the result is known to hold one, so this has to be an
        // ASSERT and come first.
        ASSERT_FALSE(c.actual.is_error()) << c.actual.error().message;
        EXPECT_EQ(c.actual.value(), (runner::CommandLine { "winget", c.expected }));
    }
}

// A leading dash is refused when the command is built, before anything could run. The caller gets
// an error of kind InvalidArgument that names the id, not a command with the id altered.
TEST(WingetSourceCommands, RefuseIdsThatReadAsOptions)
{
    WingetSource const source;
    for (std::string const id : { "-x", "--source=https://example.invalid/feed" }) {
        SCOPED_TRACE(id);
        // All three commands are built from the same id, so a check left out of one of them shows
        // up here.
        for (auto const& result :
            { source.install_command(id), source.upgrade_command(id), source.uninstall_command(id) }) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().message, refusal("package id", id));
            EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
        }
    }
}

// gtest makes a new object of this class for each test, which therefore begins with its own state
// folder, an empty call log and an unknown module state.
class WingetSourceSim : public ::testing::Test {
protected:
    test::WingetSim sim;
    WingetSource const source;
};

// Follows every query along the path without the module, where the answers are read from winget's
// printed tables.
TEST_F(WingetSourceSim, QueriesWithoutTheModuleRunWinget)
{
    sim.write("state.json", TWO_INSTALLED);

    // Detecting winget also runs the module probe. Its negative answer is stored and turns into
    // the advice in the status; the queries below rely on it.
    auto const status = run_task(source.detect());
    EXPECT_EQ(status,
        (records::ManagerStatus { records::Source::Winget, true, true,
            "Optional: install the WinGet PowerShell module for faster results" }));

    // winget's table has an Available column, so the installed list already shows the newer
    // version of the first package. The second is up to date and has none.
    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(installed.value(),
        (std::vector { package("7zip.7zip", "7-Zip", "23.01", "24.08"),
            package("VideoLAN.VLC", "VLC media player", "3.0.21") }));

    auto const updates = run_task(source.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_EQ(updates.value(), std::vector { package("7zip.7zip", "7-Zip", "23.01", "24.08") });

    auto const hits = run_task(source.search("vlc"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_EQ(hits.value(), std::vector { package("VideoLAN.VLC", "VLC media player", "3.0.21", {}, false) });

    // The version is the catalog's 24.08 and not the installed 23.01, and the record is not marked
    // as installed: details describe the package on offer, whatever is on the machine.
    auto const info = run_task(source.app_info("7zip.7zip"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    auto expected = package("7zip.7zip", "7-Zip", "24.08", {}, false);
    expected.publisher = "Igor Pavlov";
    expected.homepage = "https://www.7-zip.org/";
    expected.description = "Free and open source file archiver with a high compression ratio.";
    EXPECT_EQ(info.value(), expected);

    // One probe only: the later operations take the stored answer.
    EXPECT_EQ(sim.calls(),
        (Calls {
            { "winget", "--version" },
            powershell_call(PROBE_SCRIPT),
            { "winget", "list", "--accept-source-agreements" },
            { "winget", "upgrade", "--accept-source-agreements" },
            { "winget", "search", "--query", "vlc", "--source", "winget", "--accept-source-agreements" },
            { "winget", "show", "--id", "7zip.7zip", "-e", "--accept-source-agreements" },
        }));
}

// The same queries with the module present. Every one of them goes to PowerShell first, and only
// the search, which finds nothing, goes on to winget.
TEST_F(WingetSourceSim, QueriesWithTheModuleRunItsScripts)
{
    sim.write("state.json", TWO_INSTALLED_WITH_MODULE);

    // With the module present there is nothing to advise, so the second flag is false and the note
    // is missing.
    EXPECT_EQ(
        run_task(source.detect()), (records::ManagerStatus { records::Source::Winget, true, false, {} }));

    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // No available version is expected although 24.08 exists, because the installed-list script
    // does not report it.
    auto zip = package("7zip.7zip", "7-Zip", "23.01");
    auto vlc = package("VideoLAN.VLC", "VLC media player", "3.0.21");
    zip.publisher = vlc.publisher = "winget";
    EXPECT_EQ(installed.value(), (std::vector { zip, vlc }));

    // The newer version comes from the updates script, and the publisher stays empty because that
    // script does not print a source.
    auto const updates = run_task(source.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_EQ(updates.value(), std::vector { package("7zip.7zip", "7-Zip", "23.01", "24.08") });

    // The query reaches the script as one quoted literal, whatever it holds.
    auto const hits = run_task(source.search("it's"));
    // Only success is checked here. The query is chosen for its apostrophe; what matters is how it
    // appears in the call log: doubled inside the script, unchanged as winget's argument.
    ASSERT_FALSE(hits.is_error()) << hits.error().message;

    EXPECT_EQ(sim.calls(),
        (Calls {
            { "winget", "--version" },
            powershell_call(PROBE_SCRIPT),
            powershell_call(INSTALLED_SCRIPT),
            powershell_call(UPDATES_SCRIPT),
            powershell_call(search_script("'it''s'")),
            // Nothing matched, so winget's own search had its turn.
            { "winget", "search", "--query", "it's", "--source", "winget", "--accept-source-agreements" },
        }));
}

// The answer is kept whichever way it turned out, so a module installed while the process runs is
// noticed only after a reset.
TEST_F(WingetSourceSim, ModuleProbeIsStoredUntilReset)
{
    sim.write("state.json", R"({"present": {"wingetModule": true}})");
    sim.write("control.json", R"({"powershell": {"module-probe": {"fail": true}}})");
    auto const absent = records::ManagerStatus { records::Source::Winget, true, true,
        "Optional: install the WinGet PowerShell module for faster results" };

    // A failed probe is an absent module, and stays so although the module now answers.
    EXPECT_EQ(run_task(source.detect()), absent);
    // Lifts the failure, so a second probe would now succeed. The unchanged status below shows
    // that none was made.
    sim.write("control.json", "{}");
    EXPECT_EQ(run_task(source.detect()), absent);
    EXPECT_FALSE(run_task(winget_module_available()));
    // Three questions have been asked by now, two through detect and one directly, and PowerShell
    // was started once.
    EXPECT_EQ(sim.calls_of("powershell").size(), 1U);

    // Forgets the stored answer. The next detect probes again and finds the module, which brings
    // the count of PowerShell calls to two.
    reset_winget_module_state();
    EXPECT_EQ(
        run_task(source.detect()), (records::ManagerStatus { records::Source::Winget, true, false, {} }));
    EXPECT_TRUE(run_task(winget_module_available()));
    EXPECT_EQ(sim.calls_of("powershell").size(), 2U);
}

// The state claims that the module is present, so a probe would succeed if one were made. The call
// log shows that it is not: without winget the module is not asked about.
TEST_F(WingetSourceSim, DetectWithoutWingetProbesNothing)
{
    sim.write("state.json", R"({"present": {"winget": false, "wingetModule": true}})");
    EXPECT_EQ(run_task(source.detect()),
        (records::ManagerStatus { records::Source::Winget, false, false, "winget is not available" }));
    EXPECT_EQ(sim.calls(), (Calls { { "winget", "--version" } }));

    // Above, the simulated winget was started and logged its call. Here no program can be found at
    // all, and the status has to be the same.
    test::EmptyPath nothing_on_path;
    EXPECT_EQ(run_task(source.detect()),
        (records::ManagerStatus { records::Source::Winget, false, false, "winget is not available" }));
}

// For the installed list an empty answer from the module is not believed, since a machine with no
// packages at all is unlikely; winget's own table is read as well.
TEST_F(WingetSourceSim, InstalledListFallsBackToTheTable)
{
    sim.write("state.json", TWO_INSTALLED_WITH_MODULE);
    sim.write("control.json", R"({"powershell": {"module-installed": {"stdout": ""}}})");
    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // The available version 24.08 proves where the list came from: the module's script does not
    // print that column.
    EXPECT_EQ(installed.value(),
        (std::vector { package("7zip.7zip", "7-Zip", "23.01", "24.08"),
            package("VideoLAN.VLC", "VLC media player", "3.0.21") }));
    EXPECT_EQ(
        sim.calls().back(), (std::vector<std::string> { "winget", "list", "--accept-source-agreements" }));
}

// An installed list that comes out empty is reported as an error, with a message that depends on
// whether winget printed anything.
TEST_F(WingetSourceSim, EmptyInstalledTableIsAnError)
{
    struct Case {
        std::string_view name;
        std::string_view state;
        std::string_view control;
        std::string_view message;
    };
    // In the first case text is present but has no header the parser knows, so the language of the
    // system is suspected. Output of only blanks and line ends counts as no output. The last case
    // passes through both sources, and winget's silence decides the message.
    Case const cases[] = {
        { "output without a table", TWO_INSTALLED,
            R"({"winget": {"list": {"stdout": "Name  Kennung  Version\nkaputt\n"}}})",
            "Couldn't read winget's installed list (this can happen on non-English Windows). Install the "
            "WinGet "
            "PowerShell module in Settings → Sources for reliable results." },
        { "no output", TWO_INSTALLED, R"({"winget": {"list": {"stdout": " \r\n"}}})",
            "winget returned no output. It may be an older version; updating App Installer can help." },
        { "the module printing nothing either", TWO_INSTALLED_WITH_MODULE,
            R"({"powershell": {"module-installed": {"stdout": ""}}, "winget": {"list": {"stdout": ""}}})",
            "winget returned no output. It may be an older version; updating App Installer can help." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sim.write("state.json", c.state);
        sim.write("control.json", c.control);
        // The cases differ in whether the module is present. Without this reset the last one would
        // reuse the answer stored by the first and would not ask the module at all.
        reset_winget_module_state();
        auto const installed = run_task(source.list_installed());
        ASSERT_TRUE(installed.is_error());
        EXPECT_EQ(installed.error().message, c.message);
    }
}

// Marks the limits of the fallback to winget: a module that answers updates with nothing is
// believed, and a list with unusual encoding marks is still readable.
TEST_F(WingetSourceSim, ModuleAnswersStandAlone)
{
    sim.write("state.json", TWO_INSTALLED_WITH_MODULE);
    // Stores the probe's answer first, so that the control files written below act on the queries
    // and not on the probe.
    ASSERT_TRUE(run_task(winget_module_available()));

    // No updates from the module is the answer; winget's table is not asked.
    sim.write("control.json", R"({"powershell": {"module-updates": {"stdout": ""}}})");
    auto const updates = run_task(source.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_TRUE(updates.value().empty());
    // detect was not called in this test, so there is not even a version query in the log.
    EXPECT_TRUE(sim.calls_of("winget").empty());

    // A byte-order mark and CR LF line ends in the module's output.
    sim.write("control.json", R"({"powershell": {"*": {"bom": true, "crlf": true}}})");
    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // The count is enough here: a byte-order mark or line end that broke the JSON would give an
    // empty list and send the source to winget, which the next check rules out.
    EXPECT_EQ(installed.value().size(), 2U);
    EXPECT_TRUE(sim.calls_of("winget").empty());
}

// A failure to start PowerShell differs from an empty answer: the installed list and the updates
// report it as an error, and only the search goes on to winget.
TEST_F(WingetSourceSim, ModuleThatCannotStart)
{
    sim.write("state.json", TWO_INSTALLED_WITH_MODULE);
    // Has to happen while PowerShell can still be started. Otherwise the probe would fail, the
    // module would count as absent, and the queries would go straight to winget.
    ASSERT_TRUE(run_task(winget_module_available()));
    // From now on powershell cannot be started.
    test::TempDir without_powershell;
    // Declared after the folder it points into, so it is destroyed before the folder is.
    test::ScopedEnv path(
        "PATH", testing::simulated_managers_path_without(without_powershell.path() / "bin", "powershell"));

    auto const installed = run_task(source.list_installed());
    ASSERT_TRUE(installed.is_error());
    // Only the beginning of the message is compared, because the rest is the system's own reason
    // and differs between platforms.
    EXPECT_TRUE(installed.error().message.starts_with("failed to run `powershell`: "))
        << installed.error().message;
    auto const updates = run_task(source.list_updates());
    ASSERT_TRUE(updates.is_error());
    EXPECT_TRUE(updates.error().message.starts_with("failed to run `powershell`: "))
        << updates.error().message;

    // Search falls back to winget's table.
    auto const hits = run_task(source.search("7-Zip"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_EQ(hits.value(), std::vector { package("7zip.7zip", "7-Zip", "24.08", {}, false) });
    // One winget call in total also proves that the two failed queries above did not try winget.
    EXPECT_EQ(sim.calls_of("winget"),
        (Calls { { "winget", "search", "--query", "7-Zip", "--source", "winget",
            "--accept-source-agreements" } }));
}

// The limit must hold on both paths, through winget's table and through the module, and must keep
// the order of the hits.
TEST_F(WingetSourceSim, SearchKeepsTheFirstSixtyHits)
{
    std::string catalog = R"({"winget": [)";
    // Makes 75 entries, 15 more than the limit. Ids and names are padded to two digits and
    // versions are not, so the first is Hit.App01 with version 1.1. The comma is left out before
    // the first entry to keep the JSON valid.
    for (int i = 1; i <= 75; ++i)
        catalog += fmt::format(R"({}{{"id": "Hit.App{:02}", "name": "App {:02}", "version": "1.{}"}})",
            i == 1 ? "" : ",", i, i, i);
    catalog += "]}";
    sim.write("catalog.json", catalog);

    for (auto const* state : { R"({})", R"({"present": {"wingetModule": true}})" }) {
        SCOPED_TRACE(state);
        sim.write("state.json", state);
        // The second round adds the module; without a reset the stored answer of the first would
        // send both searches to winget.
        reset_winget_module_state();
        auto const hits = run_task(source.search("App"));
        ASSERT_FALSE(hits.is_error()) << hits.error().message;
        ASSERT_EQ(hits.value().size(), 60U);
        // Checking both ends along with the size shows that the hits were cut after the sixtieth,
        // not picked from elsewhere in the list.
        EXPECT_EQ(hits.value().front(), package("Hit.App01", "App 01", "1.1", {}, false));
        EXPECT_EQ(hits.value().back(), package("Hit.App60", "App 60", "1.60", {}, false));
    }
}

// Ids with these prefixes name things found on the machine and not packages in winget's catalog,
// so asking for details gives an empty result, not an error.
TEST_F(WingetSourceSim, RegistryEntriesAndModuleIdsAreNotShown)
{
    for (auto const* id : { "ARP\\Machine\\X64\\Foo", "MSIX\\Foo", "MSIX\\" }) {
        SCOPED_TRACE(id);
        auto const info = run_task(source.app_info(id));
        ASSERT_FALSE(info.is_error()) << info.error().message;
        EXPECT_EQ(info.value(), std::nullopt);
    }
    // Not even the module probe has run: the id alone decides.
    EXPECT_TRUE(sim.calls().empty());

    // Without the backslash it is an ordinary id. winget is asked, does not know it, and the
    // result is empty as well, but this time after a call.
    auto const unknown = run_task(source.app_info("ARP"));
    ASSERT_FALSE(unknown.is_error()) << unknown.error().message;
    EXPECT_EQ(unknown.value(), std::nullopt);
    EXPECT_EQ(
        sim.calls(), (Calls { { "winget", "show", "--id", "ARP", "-e", "--accept-source-agreements" } }));
}

// The same refusal as for the commands, worded for the search text or the id. The module is
// present here, yet the query is refused even though its script would pass it as a quoted literal.
TEST_F(WingetSourceSim, QueriesRefuseOptionLikeText)
{
    sim.write("state.json", R"({"present": {"wingetModule": true}})");
    auto const hits = run_task(source.search("--source=msstore"));
    ASSERT_TRUE(hits.is_error());
    EXPECT_EQ(hits.error().message, refusal("search query", "--source=msstore"));
    auto const info = run_task(source.app_info("-e"));
    ASSERT_TRUE(info.is_error());
    EXPECT_EQ(info.error().message, refusal("package id", "-e"));
    // An empty log shows that the text is checked before the probe and before any query.
    EXPECT_TRUE(sim.calls().empty());
}

// The id itself says where to look: User or Machine selects the root, X86 selects the WOW6432Node
// branch, and the rest is the name of the key.
TEST_F(WingetSourceSim, RegistryDetailsFillArpEntries)
{
    // The first key's name ends in a blank, which must survive parsing and lookup. The second has
    // no publisher. The third has the same name as an ordinary package id and must not be used for
    // it.
    sim.write("registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "Foo Bar ]\r\n"
        "\"DisplayName\"=\"Foo Bar\"\r\n"
        "\"Publisher\"=\"Foo Corp\"\r\n"
        "\"InstallLocation\"=\"C:\\\\Foo\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NoPub]\r\n"
        "\"DisplayName\"=\"No Publisher\"\r\n"
        "\"InstallLocation\"=\"C:\\\\NoPub\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Foo.Bar]\r\n"
        "\"DisplayName\"=\"Not winget's\"\r\n"
        "\"Publisher\"=\"Someone\"\r\n");
    sim.write("state.json", R"({"present": {"wingetModule": true}})");
    // What the installed-list script prints, given to the sim as one JSON string.
    sim.write("control.json",
        R"({"powershell": {"module-installed": {"stdout": "[)"
        R"({\"Name\":\"Foo Bar\",\"Id\":\"ARP\\\\User\\\\X86\\\\Foo Bar \",\"Source\":\"\"},)"
        R"({\"Name\":\"No Publisher\",\"Id\":\"ARP\\\\Machine\\\\X64\\\\NoPub\",\"Source\":\"kept\"},)"
        R"({\"Name\":\"Foo\",\"Id\":\"Foo.Bar\",\"Source\":\"winget\"}]"}}})");

    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // After both layers of JSON are decoded, the id has single backslashes and still ends in its
    // blank. The module gave an empty source, so the publisher comes from the registry.
    auto foo_bar = package("ARP\\User\\X86\\Foo Bar ", "Foo Bar", {});
    foo_bar.publisher = "Foo Corp";
    foo_bar.install_location = "C:\\Foo";
    auto no_publisher = package("ARP\\Machine\\X64\\NoPub", "No Publisher", {});
    // The registry key has no publisher, so the module's source stays, while the install location
    // is still filled in.
    no_publisher.publisher = "kept";
    no_publisher.install_location = "C:\\NoPub";
    // Its id has no ARP prefix. The publisher remains the module's source and no location is taken
    // from the key of the same name.
    auto winget = package("Foo.Bar", "Foo", {});
    winget.publisher = "winget";
    EXPECT_EQ(installed.value(), (std::vector { foo_bar, no_publisher, winget }));
}

// Runs the table path with everything that disturbs it at once, where the parser's own tests take
// these forms singly.
TEST_F(WingetSourceSim, TableFormsThroughTheSim)
{
    // What an install writes: a CJK name in the table, its registry entry under an "ARP\" id once
    // winget no longer knows the package, CR LF line ends and escape sequences.
    sim.write("control.json", R"({"winget": {"*": {"crlf": true, "escapes": true}}})");
    sim.write("state.json", R"({"winget": {"NetEase.CloudMusic": {"version": "3.0.0.1"},
        "Microsoft.PowerToys": {"version": "0.80.0"}}})");
    sim.write("registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "Mozilla Firefox 126.0 (x64 en-US)]\r\n"
        "\"DisplayName\"=\"Mozilla Firefox (x64 en-US)\"\r\n"
        "\"DisplayVersion\"=\"126.0\"\r\n"
        "\"Publisher\"=\"Mozilla\"\r\n"
        "\"InstallLocation\"=\"C:\\\\Program Files\\\\Mozilla Firefox\"\r\n");

    auto const installed = run_task(source.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // The name and version have travelled from the registry through winget's table. The publisher
    // and location are not in the table and are added by a registry lookup on the id.
    auto firefox = package(
        "ARP\\Machine\\X64\\Mozilla Firefox 126.0 (x64 en-US)", "Mozilla Firefox (x64 en-US)", "126.0");
    firefox.publisher = "Mozilla";
    firefox.install_location = "C:\\Program Files\\Mozilla Firefox";
    // The wide name has five characters in fifteen bytes and takes ten columns. Only a count in
    // columns finds the id and the versions to the right of it.
    EXPECT_EQ(installed.value(),
        (std::vector { firefox, package("Microsoft.PowerToys", "PowerToys", "0.80.0", "0.81.1"),
            package("NetEase.CloudMusic", "\xe7\xbd\x91\xe6\x98\x93\xe4\xba\x91\xe9\x9f\xb3\xe4\xb9\x90",
                "3.0.0.1", "3.0.1.202340") }));

    // PowerToys needs explicit targeting: it comes from the second table.
    auto const updates = run_task(source.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    // The order is the reverse of the installed list above, because rows of the second table
    // follow those of the first.
    EXPECT_EQ(updates.value(),
        (std::vector {
            package("NetEase.CloudMusic", "\xe7\xbd\x91\xe6\x98\x93\xe4\xba\x91\xe9\x9f\xb3\xe4\xb9\x90",
                "3.0.0.1", "3.0.1.202340"),
            package("Microsoft.PowerToys", "PowerToys", "0.80.0", "0.81.1") }));
}

}
}
