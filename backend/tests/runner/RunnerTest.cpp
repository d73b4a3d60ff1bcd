/*
 * Checks the runner's text building without starting a program: quoting for PowerShell and for
 * Windows command lines, the refusal of NUL characters, PowerShell's arguments, and the wording of
 * exit codes and errors. Most tests walk a table whose `name` or input goes into `SCOPED_TRACE`,
 * so a failure tells which row it came from. Expected texts are written out in full, so a change
 * of wording in the runner has to be repeated here.
 */
#include <runner/CommandLineQuoting.h>
#include <runner/NulCheck.h>
#include <runner/Runner.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {
namespace {

// PowerShell accepts the typographic single quotes as string delimiters too, so one left single
// would end the string early. Each is doubled with itself, not turned into an apostrophe.
TEST(PsQuote, DoublesEveryQuoteThatPowerShellReads)
{
    struct Case {
        std::string_view name, text, quoted;
    };
    // Two apostrophes show the count: doubled they are four, and the enclosing pair makes six. The
    // invalid bytes start with E2 80, just as U+2018 to U+201B do in UTF-8, so a match on the
    // first two bytes alone would wrongly double them.
    constexpr Case cases[] = {
        { "empty", "", "''" },
        { "apostrophe", "it's", "'it''s'" },
        { "only quotes", "''", "''''''" },
        { "left single quotation mark U+2018", "a\u2018b", "'a\u2018\u2018b'" },
        { "right single quotation mark U+2019", "it\u2019s", "'it\u2019\u2019s'" },
        { "low-9 quotation mark U+201A", "\u201A", "'\u201A\u201A'" },
        { "reversed-9 quotation mark U+201B", "\u201B", "'\u201B\u201B'" },
        // Neighbours of the four quotes and the double quotes are not PowerShell's single quotes.
        { "neighbours stay single", "\u2017\u201C\u201D\"", "'\u2017\u201C\u201D\"'" },
        { "nothing else changes", "a $b `c; & d", "'a $b `c; & d'" },
        { "invalid bytes pass through", "\xE2\x80\xFF", "'\xE2\x80\xFF'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ps_quote(c.text), c.quoted);
    }
}

// The texts the C run time and CommandLineToArgvW read back as the argument; the Windows suite
// round-trips them through a real child.
TEST(QuoteArgument, QuotesOnlyWhatTheParserWouldSplitOrStrip)
{
    struct Case {
        std::string_view name, argument, quoted;
    };
    // Backslashes count only in front of a quote. In `a\\"b` the two are doubled to four and a
    // fifth escapes the quote. A trailing one is doubled because the closing quote follows it,
    // while the one after `C:` stays single.
    constexpr Case cases[] = {
        { "plain", "winget", "winget" },
        { "empty", "", R"("")" },
        { "blank", "two words", R"("two words")" },
        { "tab", "a\tb", "\"a\tb\"" },
        { "line feed", "a\nb", "\"a\nb\"" },
        { "a quote", R"(say "hi")", R"("say \"hi\"")" },
        { "backslashes alone stay", R"(C:\Program\x)", R"(C:\Program\x)" },
        { "a trailing backslash in quotes is doubled", R"(C:\Program Files\)", R"("C:\Program Files\\")" },
        { "backslashes before a quote are doubled", R"(a\\"b)", R"("a\\\\\"b")" },
        { "a lone backslash and quote", R"(\")", R"("\\\"")" },
        { "shell characters need no quotes", "a;b|c&d", "a;b|c&d" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quote_argument(c.argument), c.quoted);
    }
    // The program is quoted here although it holds no blank, unlike the plain `list`. The empty
    // argument becomes `""`; without the quotes it would vanish and the later ones would move up.
    EXPECT_EQ(command_line_text(R"(C:\Tools\winget.exe)", { "list", "", "a b" }),
        R"("C:\Tools\winget.exe" list "" "a b")");
}

// Every text the system reads up to a NUL is checked; an environment entry is named by its place
// alone, since its value may be a secret.
TEST(RefuseNul, NamesWhatHoldsTheNul)
{
    using namespace std::string_literals;
    struct Case {
        std::string_view name;
        std::string program;
        std::vector<std::string> args, environment;
        std::string_view message;
    };
    // The `s` suffix matters: it builds the string from the literal's full length, while a plain
    // literal would stop at the NUL and the row would test nothing. Places are counted from 1, so
    // `nul\0id` after `uninstall` is argument 2.
    Case const cases[] = {
        { "clean", "choco", { "uninstall", "git", "" }, { "A=1", "B=" }, "" },
        { "program", "choco\0.exe"s, {}, {},
            "the program's path holds a NUL character, which would cut it short" },
        { "argument", "choco", { "uninstall", "nul\0id"s }, {},
            "argument 2 holds a NUL character, which would cut it short" },
        { "a lone NUL", "choco", { "\0"s }, {},
            "argument 1 holds a NUL character, which would cut it short" },
        { "environment", "choco", { "list" }, { "A=1", "TOKEN=sec\0ret"s },
            "environment entry 2 holds a NUL character, which would cut it short" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = detail::refuse_nul(c.program, c.args, c.environment);
        // An empty message marks a row that must pass; empty arguments and empty values are fine.
        if (c.message.empty()) {
            EXPECT_FALSE(answer.is_error()) << answer.error().message;
            continue;
        }
        ASSERT_TRUE(answer.is_error());
        EXPECT_EQ(answer.error().kind, ErrorKind::InvalidArgument);
        EXPECT_EQ(answer.error().message, c.message);
    }
}

TEST(PowershellArgs, WrapsTheScriptAfterTheFixedPrefix)
{
    auto args = powershell_args("scoop status");
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "-NoProfile");
    EXPECT_EQ(args[1], "-NonInteractive");
    EXPECT_EQ(args[2], "-ExecutionPolicy");
    EXPECT_EQ(args[3], "RemoteSigned");
    EXPECT_EQ(args[4], "-Command");
    EXPECT_EQ(args[5],
        "$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; scoop "
        "status");
    // 89 is the length of the fixed text before the script, its final `; ` included: 40 characters
    // for the progress setting and 49 for the encoding. An empty script adds nothing.
    EXPECT_EQ(powershell_args("")[5].size(), 89u);
}

TEST(ExitStatusText, DecimalUnlessTheTopBitIsSet)
{
    struct Case {
        std::int32_t code;
        std::string_view text;
    };
    // 0x7FFFFFFF is the largest code still written in decimal. From there on the same 32 bits are
    // read as unsigned: -2147024891 is 4294967296 - 2147024891 = 2147942405, or 0x80070005.
    // INT32_MIN has no positive counterpart, so simply negating the code would overflow.
    constexpr Case cases[] = {
        { 0, "exit code: 0" },
        { 1, "exit code: 1" },
        { 255, "exit code: 255" },
        { 137, "exit code: 137" },
        { 0x7FFFFFFF, "exit code: 2147483647" },
        { -2147024891, "exit code: 0x80070005" },
        { -1, "exit code: 0xffffffff" },
        { INT32_MIN, "exit code: 0x80000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(exit_status_text(c.code), c.text);
    }
}

TEST(RunnerErrors, Texts)
{
    // The two texts differ in one verb, `run` or `start`; the system's reason is appended
    // unchanged.
    EXPECT_EQ(run_failed_error("choco", "No such file or directory (os error 2)").message,
        "failed to run `choco`: No such file or directory (os error 2)");
    EXPECT_EQ(start_failed_error("msiexec", "Permission denied (os error 13)").message,
        "failed to start `msiexec`: Permission denied (os error 13)");

    // The `300s` expected below comes from `CAPTURE_TIMEOUT`, so changing that constant changes
    // this text too.
    auto timeout = timeout_error("powershell", CAPTURE_TIMEOUT);
    EXPECT_EQ(timeout.kind, ErrorKind::Timeout);
    EXPECT_EQ(timeout.message,
        "`powershell` did not respond within 300s - it may be waiting on a source agreement or prompt. Try "
        "running `powershell` once in a terminal (e.g. `winget list`), or install the WinGet PowerShell "
        "module "
        "in Settings \u2192 Sources.");
}

}
}
