#include <sources/ScoopSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

namespace marl::sources {
namespace {

using records::Package;
using records::Source;
using runner::CommandLine;
using test::run_task;
using Args = std::vector<std::string>;

ScoopSource const SCOOP {};

// Both statements must come before the script to affect it: the first silences progress records,
// the second makes PowerShell write its output as UTF-8, which the parsers rely on for names
// outside ASCII.
constexpr std::string_view PREFIX
    = "$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; ";

// What `powershell` is started with for `script`.
Args ps_args(std::string_view script)
{
    // Prefix and script form a single argument after -Command, so the script is not split at its
    // blanks on the way to PowerShell.
    return { "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "RemoteSigned", "-Command",
        std::string(PREFIX) + std::string(script) };
}

TEST(ScoopSource, CommandLines)
{
    struct Case {
        std::string_view name;
        // A member pointer lets one table cover the three operations, which share a signature.
        ErrorOr<CommandLine> (ScoopSource::*operation)(std::string const&) const;
        std::string id;
        std::string_view script;
    };
    // Ids are put in single quotes, inside which PowerShell expands nothing, so "$(Remove-Item x)"
    // stays plain text. A quote in the id is doubled to stand for itself. PowerShell also accepts
    // the typographic ’ as a closing quote, so it needs doubling too; otherwise the string in
    // "it’s; rm x" would end after "it" and the rest would be read as script.
    Case const cases[] = {
        { "install", &ScoopSource::install_command, "git", "scoop install 'git'" },
        { "uninstall", &ScoopSource::uninstall_command, "git", "scoop uninstall 'git'" },
        { "upgrade uses update", &ScoopSource::upgrade_command, "git", "scoop update 'git'" },
        { "bucket-qualified id", &ScoopSource::install_command, "extras/vscode",
            "scoop install 'extras/vscode'" },
        { "apostrophe doubled", &ScoopSource::install_command, "it's", "scoop install 'it''s'" },
        { "typographic quote doubled", &ScoopSource::install_command, "it\u2019s; rm x",
            "scoop install 'it\u2019\u2019s; rm x'" },
        { "script text stays literal", &ScoopSource::uninstall_command, "$(Remove-Item x)",
            "scoop uninstall '$(Remove-Item x)'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = (SCOOP.*c.operation)(c.id);
        ASSERT_FALSE(command.is_error()) << command.error().message;
        EXPECT_EQ(*command, (CommandLine { "powershell", ps_args(c.script) }));
    }
}

TEST(ScoopSource, RefusesOptionLikeIdsWithoutRunningPowershell)
{
    test::FakeTool powershell("powershell");
    std::string const expected = "refused package id `--global`: a package id beginning with \"-\" would be "
                                 "read by scoop as an option";
    for (auto operation :
        { &ScoopSource::install_command, &ScoopSource::uninstall_command, &ScoopSource::upgrade_command }) {
        auto command = (SCOOP.*operation)("--global");
        ASSERT_TRUE(command.is_error());
        EXPECT_EQ(command.error().message, expected);
    }
    auto info = run_task(SCOOP.app_info("--global"));
    ASSERT_TRUE(info.is_error());
    EXPECT_EQ(info.error().message, expected);

    // Search applies the same rule to its query but words the message for a query instead of a
    // package id.
    auto hits = run_task(SCOOP.search("-x"));
    ASSERT_TRUE(hits.is_error());
    EXPECT_EQ(hits.error().message,
        "refused search query `-x`: a search query beginning with \"-\" would be read by scoop as an option");
    // Checked after the info and search calls, which would have started powershell had they not
    // been refused.
    EXPECT_FALSE(powershell.ran());

    // A slash means nothing to scoop's option parser.
    EXPECT_FALSE(SCOOP.install_command("/x").is_error());
}

TEST(ScoopSource, QueriesRunTheirScripts)
{
    test::FakeTool powershell("powershell");
    // One output can serve every query because only the recorded arguments are checked. This one
    // is also a valid, empty export.
    powershell.set_output("{\"apps\":[]}");

    struct Case {
        std::string_view name;
        // The queries answer with different types, so each is wrapped in a call that drops its
        // result.
        std::function<void()> run;
        std::string_view script;
    };
    Case const cases[] = {
        { "detect", [] { run_task(SCOOP.detect()); },
            "if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }" },
        { "search", [] { (void)run_task(SCOOP.search("git")); }, "scoop search 'git'" },
        { "search quoted", [] { (void)run_task(SCOOP.search("it's")); }, "scoop search 'it''s'" },
        { "list installed", [] { (void)run_task(SCOOP.list_installed()); }, "scoop export" },
        { "list updates", [] { (void)run_task(SCOOP.list_updates()); }, "scoop status" },
        { "app info", [] { (void)run_task(SCOOP.app_info("git")); }, "scoop info 'git'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(powershell.args(), ps_args(c.script));
    }
}

TEST(ScoopSource, AnswersReadPastAByteOrderMark)
{
    test::FakeTool powershell("powershell");
    auto const bom = std::string("\xEF\xBB\xBF");

    powershell.set_output(bom + test::fixture("scoop/export.json"));
    auto installed = run_task(SCOOP.list_installed());
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    EXPECT_EQ(installed->size(), 3u);

    // The mark would otherwise become part of the first word or key.
    powershell.set_output(bom + "----\r\ngit 2.44.0 2.45.0\r\n");
    auto updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    ASSERT_EQ(updates->size(), 1u);
    EXPECT_EQ(updates->front().id, "git");

    powershell.set_output(bom + "Name : Foo\r\n");
    auto info = run_task(SCOOP.app_info("foo"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->name, "Foo");
}

TEST(ScoopSource, EmptyOutputAnswers)
{
    test::FakeTool powershell("powershell");
    // No output is prepared, so powershell prints nothing and fails. Search, updates and info
    // still answer successfully with nothing found; only the installed list is an error, and its
    // message comes from parsing the empty text, not from the exit code.
    powershell.set_exit_code(1);

    auto hits = run_task(SCOOP.search("nothing"));
    ASSERT_FALSE(hits.is_error()) << hits.error().message;
    EXPECT_TRUE(hits->empty());
    auto updates = run_task(SCOOP.list_updates());
    ASSERT_FALSE(updates.is_error()) << updates.error().message;
    EXPECT_TRUE(updates->empty());
    auto info = run_task(SCOOP.app_info("nothing"));
    ASSERT_FALSE(info.is_error()) << info.error().message;
    EXPECT_FALSE(*info);
    auto installed = run_task(SCOOP.list_installed());
    ASSERT_TRUE(installed.is_error());
    EXPECT_EQ(installed.error().message,
        "could not parse `scoop export`: EOF while parsing a value at line 1 column 0");
}

TEST(ScoopSource, Detect)
{
    records::ManagerStatus const available { Source::Scoop, true, false, std::nullopt };
    records::ManagerStatus const missing { Source::Scoop, false, false, "Scoop is not installed" };
    {
        test::FakeTool powershell("powershell");
        struct Case {
            std::string_view name, output;
            records::ManagerStatus expected;
        };
        // Only the output decides: a "yes" counts after other lines or a byte-order mark, and its
        // absence means missing, without any error being reported.
        Case const cases[] = {
            { "yes", "yes\r\n", available },
            { "yes after a byte-order mark", "\xEF\xBB\xBFyes\r\n", available },
            { "yes anywhere", "WARN  something\r\nyes\r\n", available },
            { "nothing", "", missing },
            { "other text", "no\r\n", missing },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            powershell.set_output(c.output);
            EXPECT_EQ(run_task(SCOOP.detect()), c.expected);
        }
    }
    // Here powershell itself cannot be found. Detection must give the same status as for a missing
    // scoop instead of failing.
    test::EmptyPath nothing;
    EXPECT_EQ(run_task(SCOOP.detect()), missing);
}

}
}
