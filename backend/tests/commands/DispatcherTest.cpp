/*
 * Sends named commands with JSON arguments through the dispatcher and compares whole answers,
 * error wording included. Tests on the `Dispatcher` fixture go through its `call()`, which hands
 * back the finished answer. The last two tests do without the fixture: one works a `Resolver` on
 * its own, the other drops a dispatched call while its run time is torn down. Both hold to the
 * same rule, that a call gets one answer and no second one, whatever becomes of it.
 */
#include "CommandTestSupport.h"

#include <platform/Files.h>
#include <platform/KnownFolders.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <thread>

using marl::test::failed;
using marl::test::ok;
using marl::testing::set_variable;

namespace {

class Dispatcher : public marl::test::CommandTest { };

// One row of a table test. `name` only labels a failure, `arguments` is raw JSON text, and
// `expected` is a whole answer, so rows that succeed can stand among rows that fail.
struct Case {
    char const* name;
    char const* command;
    char const* arguments;
    marl::commands::Answer expected;
};

TEST_F(Dispatcher, NamesMatchExactly)
{
    // Near misses of real names: other case, a trailing space, a hyphen for the underscore, a
    // trailing newline. None may be trimmed or folded into a match.
    for (auto name : { "Search", "search ", "list-installed", "", "detect_managers\n" }) {
        SCOPED_TRACE(name);
        // The name comes back unaltered, so the empty one leaves two spaces in a row: "Command
        // not found".
        EXPECT_EQ(call(name), failed(std::string("Command ") + name + " not found"));
    }
}

TEST_F(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand)
{
    // Arguments are read in a fixed order and the first bad one ends the reading: `{}` for
    // `install` lacks three keys, yet the error names only `source`. The count rows mark the edges
    // of u32: 4294967295 is accepted, 4294967296 (2^32) and -1 are invalid values, while 1.5 and
    // "3" are already of the wrong type.
    Case const cases[] = {
        { "missing text", "search", R"({"sources":[]})",
            failed("invalid args `query` for command `search`: command search missing required key query") },
        { "text of another type", "search", R"({"query":5,"sources":[]})",
            failed(
                "invalid args `query` for command `search`: invalid type: integer `5`, expected a string") },
        { "null text", "notify", R"({"title":null,"body":"b"})",
            failed("invalid args `title` for command `notify`: invalid type: null, expected a string") },
        { "second argument read after the first", "notify", R"({"title":"t"})",
            failed("invalid args `body` for command `notify`: command notify missing required key body") },
        { "negative count", "set_update_count", R"({"count":-1})",
            failed("invalid args `count` for command `set_update_count`: invalid value: integer `-1`, "
                   "expected u32") },
        { "fractional count", "set_update_count", R"({"count":1.5})",
            failed("invalid args `count` for command `set_update_count`: invalid type: floating point `1.5`, "
                   "expected u32") },
        { "count as text", "set_update_count", R"({"count":"3"})",
            failed("invalid args `count` for command `set_update_count`: invalid type: string \"3\", "
                   "expected u32") },
        { "count past 32 bits", "set_update_count", R"({"count":4294967296})",
            failed(
                "invalid args `count` for command `set_update_count`: invalid value: integer `4294967296`, "
                "expected u32") },
        { "largest count", "set_update_count", R"({"count":4294967295})", ok("null") },
        { "unknown source", "install", R"({"source":"Winget","id":"x","opId":"1"})",
            failed("invalid args `source` for command `install`: unknown variant `Winget`, expected one of "
                   "`winget`, "
                   "`scoop`, `choco`, `msstore`, `local`") },
        { "source read before id and opId", "install", R"({})",
            failed(
                "invalid args `source` for command `install`: command install missing required key source") },
        { "missing opId after source and id", "uninstall", R"({"source":"winget","id":"x"})",
            failed(
                "invalid args `opId` for command `uninstall`: command uninstall missing required key opId") },
        { "sources not a list", "list_updates", R"({"sources":"winget"})",
            failed("invalid args `sources` for command `list_updates`: invalid type: string \"winget\", "
                   "expected a "
                   "sequence") },
        { "one bad source fails the list", "list_installed", R"({"sources":["winget","nuget"]})",
            failed("invalid args `sources` for command `list_installed`: unknown variant `nuget`, expected "
                   "one of "
                   "`winget`, `scoop`, `choco`, `msstore`, `local`") },
        { "optional text of another type", "scoop_needed_bucket", R"({"id":["x"]})",
            failed("invalid args `id` for command `scoop_needed_bucket`: invalid type: sequence, expected a "
                   "string") },
        { "extra members are ignored", "notify", R"({"title":"t","body":"b","force":true})", ok("null") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.arguments), c.expected);
    }
}

TEST_F(Dispatcher, BytesPayloadFailsTheFirstArgument)
{
    // Raw bytes hold no keys to look up, so the failure falls on `title`, the first argument
    // `notify` reads.
    EXPECT_EQ(call("notify", marl::commands::Payload { marl::commands::BytesPayload { "raw" } }),
        failed("invalid args `title` for command `notify`: command notify expected a value for key title but "
               "the IPC "
               "call used a bytes payload"));
    // A command without arguments reads nothing, so the payload does not matter to it.
    EXPECT_EQ(call("pick_installer", marl::commands::Payload { marl::commands::BytesPayload { "raw" } }),
        ok("null"));
}

TEST_F(Dispatcher, CallsOfOneCommandRunSideBySide)
{
    // A stand-in for choco that holds every run until the test lets them all go: the calls can
    // only all be waiting at once if they run side by side.
    auto suite = marl::platform::program_path();
    ASSERT_FALSE(suite.is_error()) << suite.error().message;
    // The tool is looked for beside the test program. Its copy is named choco but keeps the
    // extension, which Windows needs in order to start it.
    auto const tool = suite->parent_path() / MARL_HELD_TOOL_NAME;
    auto bin = folder() / "held";
    auto started = bin / "started";
    // Must exist before the first count below, as a directory iterator throws on a missing folder.
    std::filesystem::create_directories(started);
    std::filesystem::copy_file(tool, bin / ("choco" + tool.extension().string()));
    // The path is replaced, not extended, so no real choco can be found. This comes before the
    // threads start, because changing the environment while other threads read it is a race.
    set_variable("PATH", marl::platform::path_text(bin));

    constexpr int calls = 3;
    std::vector<std::future<marl::commands::Answer>> answers;
    // `std::launch::async` gives each call a thread of its own. Under the default policy a call
    // could be deferred until `get()`, and then the wait below would never see it start.
    for (int i = 0; i < calls; ++i)
        answers.push_back(std::async(
            std::launch::async, [this] { return call("list_installed", R"({"sources":["choco"]})"); }));
    // Counts the entries of `started`, one for each run being held. A fresh iterator is made each
    // time, since a directory iterator can be walked only once.
    auto running = [&] {
        return std::distance(
            std::filesystem::directory_iterator(started), std::filesystem::directory_iterator());
    };
    // Waits at most 600 times 50 ms, which is 30 seconds, and stops as soon as all three runs are
    // in.
    for (int i = 0; i < 600 && running() < calls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not an ASSERT: leaving here would skip the release file, and the futures of `std::async`
    // block in their destructors until their calls have ended.
    EXPECT_EQ(running(), calls);
    marl::test::write_file(bin / "release", "");
    for (auto& answer : answers) {
        auto result = answer.get();
        EXPECT_TRUE(result.ok) << result.body;
        EXPECT_NE(result.body.find(R"("id":"git")"), std::string::npos) << result.body;
    }
}

TEST(Resolver, AnswersExactlyOnceOnEveryPath)
{
    // A list and not a single slot, so that a surplus answer shows up as an extra element.
    std::vector<marl::commands::Answer> answers;
    auto collect = [&answers](marl::commands::Answer a) { answers.push_back(std::move(a)); };
    {
        marl::commands::Resolver resolver(collect);
        resolver.resolve("1");
        resolver.reject("ignored: already answered");
    }
    {
        marl::commands::Resolver dropped(collect);
        // Both objects end with this block, but only the one that now holds the callback may
        // answer. If the moved-from one answered too, there would be three answers instead of two.
        auto moved = std::move(dropped);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], ok("1"));
    EXPECT_EQ(answers[1], failed("internal error: the command ended without an answer"));
}

TEST(DispatcherShutdown, ACallDroppedWithTheRunTimeIsStillAnswered)
{
    // Declared outside the block because the resolver's callback refers to it and runs while the
    // run time is being destroyed. A second answer would make `set_value` throw.
    std::promise<marl::commands::Answer> answered;
    auto answer = answered.get_future();
    {
        // The one worker is kept busy until the run time is being torn down (its pool stopped), so
        // the call's task never runs: it is destroyed with the run time, and its resolver answers.
        marl::runtime::Runtime runtime(1, 1);
        // The cast is valid only as long as the run time's executor belongs to an
        // `asio::io_context`; `stopped()` is needed from that type.
        auto& workers
            = static_cast<asio::io_context&>(asio::query(runtime.executor(), asio::execution::context));
        // The loop ends only once the context is stopped, so tearing down the run time has to stop
        // the context before it joins the worker.
        asio::post(runtime.executor(), [&workers] {
            while (!workers.stopped())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        marl::commands::Call call { "pick_installer", marl::json::parse_value("{}").release_value(),
            std::make_shared<marl::shell::HeadlessShell>(),
            marl::commands::Resolver(
                [&answered](marl::commands::Answer a) { answered.set_value(std::move(a)); }) };
        // This returns while the worker is still busy, so a true result says nothing about how the
        // command ends.
        ASSERT_TRUE(marl::commands::dispatch_command(runtime, call));
    }
    // The time limit turns a lost answer into a failed test, where a bare `get()` would hang.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), failed("internal error: the command ended without an answer"));
}

}
