/*
 * Checks the Chocolatey source from both ends: the command lines it builds for changing packages,
 * and the packages, statuses and errors it makes of what the tool prints. The query tests put a
 * fake `choco` in place first, set its output or exit code, run the query's task to its end, and
 * then compare either the result or the recorded arguments. Building a command line starts no
 * program, so those checks compare plain values. The tests share one constant source, and what
 * differs between cases comes from the argument or from the fake tool.
 */
#include <sources/ChocoSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace marl::sources {
namespace {

using records::Package;
using records::Source;
using runner::CommandLine;
using test::run_task;
using Args = std::vector<std::string>;

ChocoSource const CHOCO;

TEST(ChocoSource, CommandLines)
{
    struct Case {
        std::string_view name;
        // The three operations share one signature, so a row can name its operation as a member
        // pointer and the loop needs only a single call through `.*`.
        ErrorOr<CommandLine> (ChocoSource::*operation)(std::string const&) const;
        std::string id;
        CommandLine expected;
    };
    Case const cases[] = {
        { "install", &ChocoSource::install_command, "vlc",
            { "choco", { "install", "vlc", "-y", "--no-progress" } } },
        { "upgrade", &ChocoSource::upgrade_command, "vlc",
            { "choco", { "upgrade", "vlc", "-y", "--no-progress" } } },
        { "uninstall", &ChocoSource::uninstall_command, "vlc",
            { "choco", { "uninstall", "vlc", "-y", "--no-progress" } } },
        // Ids are passed on as one argument, untouched.
        { "blanks kept", &ChocoSource::install_command, " my app ",
            { "choco", { "install", " my app ", "-y", "--no-progress" } } },
        { "inner dash", &ChocoSource::install_command, "a--b",
            { "choco", { "install", "a--b", "-y", "--no-progress" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = (CHOCO.*c.operation)(c.id);
        // A fatal check, because the next line dereferences the result, which holds no command
        // line after an error.
        ASSERT_FALSE(command.is_error()) << command.error().message;
        EXPECT_EQ(*command, c.expected);
    }
}

TEST(ChocoSource, RefusesOptionLikeIdsWithoutRunningChoco)
{
    // Put in place before any call, so that the last check of the test can tell whether one of
    // them started the tool.
    test::FakeTool choco("choco");
    struct Case {
        std::string id;
        std::string expected;
    };
    Case const cases[] = {
        { "--source=https://example.invalid/feed",
            "refused package id `--source=https://example.invalid/feed`: a package id beginning with \"-\" "
            "would be "
            "read by choco as an option" },
        { "-y",
            "refused package id `-y`: a package id beginning with \"-\" would be read by choco as an "
            "option" },
        { "/s=C:\\feed",
            "refused package id `/s=C:\\feed`: a package id beginning with \"/\" would be read by choco as "
            "an option" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        // The guard has to sit in each builder as well as in app_info: for one id all four must
        // answer the same text, whichever is asked.
        for (auto operation : { &ChocoSource::install_command, &ChocoSource::uninstall_command,
                 &ChocoSource::upgrade_command }) {
            auto command = (CHOCO.*operation)(c.id);
            ASSERT_TRUE(command.is_error());
            EXPECT_EQ(command.error().message, c.expected);
        }
        auto info = run_task(CHOCO.app_info(c.id));
        ASSERT_TRUE(info.is_error());
        EXPECT_EQ(info.error().message, c.expected);
    }

    auto hits = run_task(CHOCO.search("--source=x"));
    ASSERT_TRUE(hits.is_error());
    EXPECT_EQ(hits.error().message,
        "refused search query `--source=x`: a search query beginning with \"-\" would be read by choco as an "
        "option");
    // Looks back over the whole test: three ids through four calls each, plus the search, make 13
    // refusals, and none may have reached the tool.
    EXPECT_FALSE(choco.ran());
}

TEST(ChocoSource, QueriesRunTheirArguments)
{
    test::FakeTool choco("choco");
    // This one line answers every query below. Here it matters that a query succeeds and what it
    // passed on, not what it read, so the packages are not looked at.
    choco.set_output("git|2.45.1\r\n");

    ASSERT_FALSE(run_task(CHOCO.search("git")).is_error());
    // The recorded arguments are those of the latest run alone, so each comparison has to come
    // before the next query starts.
    EXPECT_EQ(choco.args(), (Args { "search", "git", "-r" }));
    // The query is not trimmed or split at its blanks: it reaches the tool as a single argument
    // with both outer spaces.
    ASSERT_FALSE(run_task(CHOCO.search(" two words ")).is_error());
    EXPECT_EQ(choco.args(), (Args { "search", " two words ", "-r" }));
    ASSERT_FALSE(run_task(CHOCO.list_installed()).is_error());
    EXPECT_EQ(choco.args(), (Args { "list", "-r" }));
    ASSERT_FALSE(run_task(CHOCO.list_updates()).is_error());
    EXPECT_EQ(choco.args(), (Args { "outdated", "-r" }));
    // Details come from a search as well, narrowed by `--exact` so that ids merely containing
    // \"git\" are not asked for.
    ASSERT_FALSE(run_task(CHOCO.app_info("git")).is_error());
    EXPECT_EQ(choco.args(), (Args { "search", "git", "--exact", "-r" }));
    run_task(CHOCO.detect());
    EXPECT_EQ(choco.args(), (Args { "--version" }));
}

TEST(ChocoSource, ListInstalledMarksEveryPackageInstalled)
{
    test::FakeTool choco("choco");
    // The lines end in CR LF. Were the CR left on, the first version would be \"2.45.1\\r\" and
    // the comparison below would fail.
    choco.set_output("git|2.45.1\r\n7zip|24.08\r\n");
    auto packages = run_task(CHOCO.list_installed());
    ASSERT_FALSE(packages.is_error()) << packages.error().message;
    // The output gives an id and a version but no title, so the id is expected to serve as the
    // name too.
    auto git = records::new_package("git", "git", Source::Choco);
    git.version = "2.45.1";
    git.installed = true;
    auto zip = records::new_package("7zip", "7zip", Source::Choco);
    zip.version = "24.08";
    zip.installed = true;
    // Compares whole packages in printed order: git stays ahead of 7zip, which sorting by name
    // would turn round.
    EXPECT_EQ(*packages, (std::vector<Package> { git, zip }));
}

TEST(ChocoSource, ListUpdatesReadsOutdatedLines)
{
    test::FakeTool choco("choco");
    choco.set_output(test::fixture("choco/outdated.txt"));
    auto packages = run_task(CHOCO.list_updates());
    ASSERT_FALSE(packages.is_error()) << packages.error().message;
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (auto const& package : *packages) {
        EXPECT_TRUE(package.installed);
        EXPECT_EQ(package.source, Source::Choco);
        // \"none\" stands for a version that is absent, which keeps it apart from one that is
        // present but empty. The row for `blank` expects two empty strings, so its versions must
        // be there.
        got.emplace_back(
            package.id, package.version.value_or("none"), package.available_version.value_or("none"));
    }
    // vlc is pinned: choco holds it back, so it is not offered.
    EXPECT_EQ(got,
        (std::vector<std::tuple<std::string, std::string, std::string>> {
            { "git", "2.44.0", "2.45.1" },
            { "blank", "", "" },
            { "nodejs", "20.1.0", "22.2.0" },
        }));
}

TEST(ChocoSource, NonZeroExitStillAnswersWhatWasPrinted)
{
    test::FakeTool choco("choco");
    // The second line has no `|` and must be dropped, not turned into a package or an error. With
    // exit code 1 set as well, the one good line is still the answer.
    choco.set_output("git|2.45.1\nWARNING: something went wrong\n");
    choco.set_exit_code(1);
    auto packages = run_task(CHOCO.search("git"));
    ASSERT_FALSE(packages.is_error()) << packages.error().message;
    ASSERT_EQ(packages->size(), 1u);
    EXPECT_EQ(packages->front().id, "git");
}

TEST(ChocoSource, AppInfoAnswersTheFirstFittingLine)
{
    test::FakeTool choco("choco");
    struct Case {
        std::string_view name, output;
        std::optional<std::string> id;
    };
    // In the first row the banner has no `|` and is passed over, `git` is taken, and `git.install`
    // after it changes nothing. The other rows print nothing that fits.
    Case const cases[] = {
        { "several lines", "Chocolatey v2.2.2\r\ngit|2.45.1\r\ngit.install|2.45.1\r\n", "git" },
        { "no fitting line", "0 packages found.\r\n", std::nullopt },
        { "no output", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        choco.set_output(c.output);
        auto info = run_task(CHOCO.app_info("git"));
        ASSERT_FALSE(info.is_error()) << info.error().message;
        // Two layers are told apart here: the query itself succeeded, checked above, while the
        // optional inside says whether a package was found. Finding none is not an error.
        EXPECT_EQ(info->has_value(), c.id.has_value());
        // Both sides are tested, so a mismatch is reported by the check above and neither empty
        // optional is dereferenced.
        if (*info && c.id) {
            EXPECT_EQ((*info)->id, *c.id);
            EXPECT_EQ((*info)->version, "2.45.1");
            EXPECT_FALSE((*info)->installed);
        }
    }
}

TEST(ChocoSource, DetectFollowsTheExitCode)
{
    records::ManagerStatus const available { Source::Choco, true, false, std::nullopt };
    records::ManagerStatus const missing { Source::Choco, false, false, "Chocolatey is not installed" };
    {
        // Lives in its own block so that the fake tool is gone before the path is emptied below.
        test::FakeTool choco("choco");
        choco.set_output("2.2.2\r\n");
        EXPECT_EQ(run_task(CHOCO.detect()), available);
        // The output stays \"2.2.2\", so the answer can change only through the exit code.
        choco.set_exit_code(1);
        EXPECT_EQ(run_task(CHOCO.detect()), missing);
    }
    // Now the tool cannot be started at all. That gives the same status as a failing exit code,
    // and not an error.
    test::EmptyPath nothing;
    EXPECT_EQ(run_task(CHOCO.detect()), missing);
}

}
}
