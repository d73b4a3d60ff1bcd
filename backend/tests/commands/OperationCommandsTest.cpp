/*
 * Drives the commands that install, remove, maintain and set up packages through the fixture's
 * call(), against simulated package managers that record how they were started. A test first
 * stages the simulators with sim_file or set_variable, then makes the call and compares its answer
 * in full or by its start. What happened behind the answer is read from two places: the record of
 * simulator calls, and the "op-log" events waiting in a queue that SetUp subscribes before the
 * test body runs. A refusal is shown by an empty record or an empty queue, so those tests must
 * make no successful call first.
 */
#include "CommandTestSupport.h"
#include "Installers.h"

#include <platform/Files.h>
#include <sources/WingetSource.h>

#include <filesystem>
#include <string>

using marl::test::count_calls_containing;
using marl::test::failed;
using marl::test::ok;
using marl::test::sim_file;
using marl::testing::set_variable;

namespace {

// A manager's set-up script as the project keeps it, one line with {url} for the installer's
// address.
std::string setup_script(std::string const& manager)
{
    // The script is read from the source tree instead of being repeated in the test, so an edit to
    // it needs no edit here.
    auto file = std::filesystem::path(MARL_SOURCE_ROOT) / "backend" / "src" / "commands" / "setup"
        / (manager + ".ps1");
    auto read = marl::platform::read_file(file, 1 << 20);
    // EXPECT, since an ASSERT returns without a value and cannot stand in a function that returns
    // a string. The message is evaluated when the check fails, so error() is not asked of a good
    // read.
    EXPECT_FALSE(read.is_error()) << file << ": " << read.error().message;
    // After a failed read the test goes on with an empty text, so value() is not touched and the
    // next check fails as well.
    auto text = read.is_error() ? std::string() : std::move(read.value());
    EXPECT_FALSE(text.empty()) << file;
    // The caller expects the script to end its argument, so a final line break would spoil the
    // match: "a\r\n" becomes "a". The empty check comes first because back() on an empty string is
    // undefined.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Adds an event queue to the common command fixture, so that a test can see what an operation sent
// while it ran.
class OperationCommands : public marl::test::CommandTest {
protected:
    void SetUp() override
    {
        // The base goes first, because m_app is inherited from it and is used on the next line.
        CommandTest::SetUp();
        m_events = m_app->subscribe();
    }

    // Every "op-log" payload sent so far.
    std::vector<std::string> op_log()
    {
        std::vector<std::string> payloads;
        // Popping takes events out, so a second op_log() in one test gives just what came after
        // the first. With a wait of zero the loop ends as soon as the queue is empty, so read it
        // after the call has answered.
        while (auto event = m_events->pop(std::chrono::milliseconds(0))) {
            EXPECT_EQ(event->name, "op-log");
            payloads.push_back(event->payload);
        }
        return payloads;
    }

    // Events sent before the subscription in SetUp are not looked for; those of the test's own
    // calls collect here until op_log() takes them.
    std::shared_ptr<marl::shell::EventQueue> m_events;
};

TEST_F(OperationCommands, InstallStreamsItsOutputAndAnswersTheExitCode)
{
    EXPECT_EQ(call("install", R"({"source":"winget","id":"7zip.7zip","opId":"op-1"})"), ok("0"));
    auto lines = op_log();
    // ASSERT, because the loop below would pass without checking anything if no line had come.
    ASSERT_FALSE(lines.empty());
    for (auto const& line : lines)
        EXPECT_TRUE(line.starts_with(R"({"opId":"op-1","stream":)")) << line;

    // The simulated install changes what the simulator lists, so the new package must show up in a
    // later, separate command.
    auto installed = call("list_installed", R"({"sources":["winget"]})");
    ASSERT_TRUE(installed.ok) << installed.body;
    auto ids = marl::test::field_of_each(installed.body, "id");
    EXPECT_NE(std::find(ids.begin(), ids.end(), "7zip.7zip"), ids.end()) << installed.body;
}

TEST_F(OperationCommands, NonZeroExitsAndSignalsAreAnswersNotFailures)
{
    // Tells the simulators how to end, by manager and verb: choco's install exits with 3, winget's
    // uninstall is ended by a signal.
    sim_file("control.json", R"({"choco":{"install":{"exit":3}},"winget":{"uninstall":{"signal":"KILL"}}})");
    EXPECT_EQ(call("install", R"({"source":"choco","id":"git","opId":""})"), ok("3"));
    // A process ended by a signal has no exit code of its own; the answer is 128 plus the signal
    // number, and KILL is 9, so 137.
    EXPECT_EQ(call("uninstall", R"({"source":"winget","id":"7zip.7zip","opId":"u"})"), ok("137"));
}

TEST_F(OperationCommands, AMissingProgramFailsToStartAndSendsNothing)
{
    auto missing = (folder() / "setup.exe").string();
    // The path goes through to_json so that its backslashes and quotes are escaped; pasted in raw,
    // a Windows path would not be valid JSON.
    auto answer = call(
        "install", R"({"source":"local","id":)" + marl::json::Value(missing).to_json() + R"(,"opId":"l"})");
    EXPECT_FALSE(answer.ok);
    // Just the start of the message is compared; the reason after the colon is left open.
    EXPECT_TRUE(answer.body.starts_with("failed to start `" + missing + "`: ")) << answer.body;
    EXPECT_TRUE(op_log().empty());
}

// The loopback token lets whoever holds it drive the program; an installer is not given it.
TEST_F(OperationCommands, ALocalInstallerDoesNotSeeTheLoopbackToken)
{
    auto installer = marl::test::write_environment_printer(folder());
    set_variable("MARL_SERVE_TOKEN", "0123456789abcdef0123456789abcdef");
    // A control value: finding it in the output proves that the installer did inherit and print an
    // environment, without which the missing token would prove nothing.
    set_variable("MARL_INSTALLER_SEES", "the rest");
    auto answer = call("install",
        R"({"source":"local","id":)" + marl::json::Value(installer.string()).to_json() + R"(,"opId":"t"})");
    set_variable("MARL_SERVE_TOKEN", std::nullopt);
    EXPECT_EQ(answer, ok("0"));
    auto lines = op_log();
    bool printed_the_rest = false;
    for (auto const& line : lines) {
        EXPECT_EQ(line.find("MARL_SERVE_TOKEN"), std::string::npos) << line;
        // The first half of the value is searched for too, which catches the token under another
        // variable name or cut short.
        EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
        printed_the_rest
            = printed_the_rest || line.find(R"("line":"MARL_INSTALLER_SEES=the rest")") != std::string::npos;
    }
    EXPECT_TRUE(printed_the_rest) << "the installer printed its environment";
}

TEST_F(OperationCommands, AnIdThatLooksLikeAnOptionStartsNothing)
{
    // The second name is the program the refusal must mention. It differs from the source for
    // msstore, whose packages winget handles.
    for (auto [source, manager] : { std::pair { "winget", "winget" }, { "msstore", "winget" },
             { "choco", "choco" }, { "scoop", "scoop" } }) {
        SCOPED_TRACE(source);
        auto answer = call("install",
            std::string(R"({"source":")") + source
                + R"(","id":"--source=https://example.invalid","opId":"x"})");
        EXPECT_EQ(answer,
            failed(
                std::string("refused package id `--source=https://example.invalid`: a package id beginning "
                            "with \"-\" would be read by ")
                + manager + " as an option"));
    }
    EXPECT_TRUE(marl::test::sim_calls().empty());
}

// A program reads its arguments only up to a NUL: "nul\u0000--force" would reach it as "nul".
TEST_F(OperationCommands, AnIdOrQueryHoldingANulStartsNothing)
{
    struct Case {
        std::string_view command, arguments, key;
    };
    constexpr Case cases[] = {
        { "uninstall", R"({"source":"choco","id":"nul\u0000id","opId":"n"})", "id" },
        { "install", R"({"source":"winget","id":"7zip.7zip\u0000 --override x","opId":"n"})", "id" },
        { "upgrade", R"({"source":"scoop","id":"git\u0000'; evil","opId":"n"})", "id" },
        { "app_info", R"({"source":"choco","id":"git\u0000"})", "id" },
        { "search", R"({"query":"x\u0000-y","sources":["winget","choco","scoop"]})", "query" },
        { "scoop_needed_bucket", R"({"id":"\u0000git"})", "id" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(std::string(c.command), c.arguments),
            failed("invalid args `" + std::string(c.key) + "` for command `" + std::string(c.command)
                + "`: holds a NUL character, which would cut it short"));
    }
    EXPECT_TRUE(marl::test::sim_calls().empty());
    EXPECT_TRUE(op_log().empty());
}

TEST_F(OperationCommands, MaintenanceRunsItsFixedCommandLines)
{
    // The record may write the argument list with or without spaces after the commas, so both
    // spellings are counted and their sum must be 1.
    EXPECT_EQ(call("winget_update_sources", R"({"opId":"m"})"), ok("0"));
    EXPECT_EQ(count_calls_containing(R"(["winget", "source", "update"])")
            + count_calls_containing(R"(["winget","source","update"])"),
        1u);

    EXPECT_EQ(call("add_scoop_bucket", R"({"name":"extras","opId":"b"})"), ok("0"));
    // The closing quote in the searched text shows that the command line ends at the bucket's
    // name, with nothing added after it.
    EXPECT_EQ(count_calls_containing("scoop bucket add extras\""), 1u);
    auto buckets = call("scoop_buckets");
    EXPECT_EQ(buckets, ok(R"(["main","extras"])"));
    EXPECT_EQ(call("remove_scoop_bucket", R"({"name":"extras","opId":"b"})"), ok("0"));
    EXPECT_EQ(call("scoop_buckets"), ok(R"(["main"])"));

    EXPECT_EQ(call("scoop_cleanup", R"({"opId":"c"})"), ok("0"));
    EXPECT_EQ(count_calls_containing("scoop cleanup *\""), 1u);
}

TEST_F(OperationCommands, SetUpRunsEachManagersScriptExactly)
{
    set_variable("MARL_SCOOP_INSTALLER", "https://installer.example/scoop");
    set_variable("MARL_CHOCO_INSTALLER", "https://installer.example/install.ps1");
    // Scoop and Chocolatey start out as absent, so there is something to set up.
    sim_file("state.json", R"({"present":{"scoop":false,"choco":false}})");
    // Each script as the project keeps it, with the address set above where its {url} stands.
    struct Case {
        char const* source;
        std::string address;
    };
    Case const cases[] = {
        { "winget", "" },
        { "scoop", "https://installer.example/scoop" },
        { "choco", "https://installer.example/install.ps1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(call("bootstrap_manager", std::string(R"({"source":")") + c.source + R"(","opId":"s"})"),
            ok("0"));
        // The script is the last argument: its JSON text, less the opening quote, ends the line.
        auto script = setup_script(c.source);
        // The 5 is the length of "{url}". A script without that mark stays as it is, and its
        // address goes unused.
        if (auto hole = script.find("{url}"); hole != std::string::npos)
            script.replace(hole, 5, c.address);
        // The program puts this line ahead of the script to have its output in UTF-8, so it
        // belongs to the expected argument.
        script = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; " + script;
        // For a script x, to_json gives "x" in quotes, substr(1) leaves x", and the added bracket
        // closes the argument list: the match fails if anything follows the script.
        EXPECT_EQ(count_calls_containing(marl::json::Value(script).to_json().substr(1) + "]"), 1u);
    }
}

TEST_F(OperationCommands, SetUpRefusesAnInstallerAddressThatIsNotAPlainWebAddress)
{
    // One address without https, one with PowerShell's $( ) substitution and one with a space: the
    // address goes into a script, where the last two could change what it means.
    for (auto address :
        { "http://installer.example/scoop", "https://x.example/$(calc)", "https://x.example/a b" }) {
        SCOPED_TRACE(address);
        set_variable("MARL_SCOOP_INSTALLER", address);
        EXPECT_EQ(call("bootstrap_manager", R"({"source":"scoop","opId":"s"})"),
            failed("The Scoop installer address is not a valid https address."));
    }
    EXPECT_TRUE(marl::test::sim_calls().empty());
}

TEST_F(OperationCommands, SetUpRefusesSourcesWithNothingToSetUp)
{
    EXPECT_EQ(call("bootstrap_manager", R"({"source":"msstore","opId":"s"})"),
        failed("The Microsoft Store source is part of winget; install winget to use it."));
    EXPECT_EQ(call("bootstrap_manager", R"({"source":"local","opId":"s"})"),
        failed("The local source has nothing to set up; pick an installer file instead."));
    // With the key missing as well, the answer names the key and not the source: arguments are
    // read before the source is judged.
    EXPECT_EQ(call("bootstrap_manager", R"({"source":"local"})"),
        failed("invalid args `opId` for command `bootstrap_manager`: command bootstrap_manager missing "
               "required key "
               "opId"));
    EXPECT_TRUE(op_log().empty());
}

TEST_F(OperationCommands, WingetSetUpMakesTheNextDetectionProbeAgain)
{
    // The module state lives as long as the process; start from unknown.
    marl::sources::reset_winget_module_state();
    // The record grows through the whole test, so the checks compare totals. If the first
    // detection probes once, the totals run 1, 1 (cached), 2 (after winget's set-up), 2 (after
    // Scoop's).
    auto probes = [] { return count_calls_containing("Import-Module Microsoft.WinGet.Client"); };
    ASSERT_TRUE(call("detect_managers").ok);
    auto first = probes();
    EXPECT_GE(first, 1u);
    ASSERT_TRUE(call("detect_managers").ok);
    EXPECT_EQ(probes(), first) << "the module state is cached";

    // The set-up is made to fail, to show that the cached state is dropped even then.
    sim_file("control.json", R"({"powershell":{"setup-winget":{"exit":1}}})");
    EXPECT_EQ(call("bootstrap_manager", R"({"source":"winget","opId":"w"})"), ok("1"));
    ASSERT_TRUE(call("detect_managers").ok);
    EXPECT_EQ(probes(), first + 1) << "set-up resets the module state, whatever its exit code";

    sim_file("state.json", R"({"present":{"scoop":false}})");
    EXPECT_EQ(call("bootstrap_manager", R"({"source":"scoop","opId":"s"})"), ok("0"));
    ASSERT_TRUE(call("detect_managers").ok);
    EXPECT_EQ(probes(), first + 1) << "a Scoop set-up leaves it alone";
}

}
