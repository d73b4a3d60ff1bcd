/*
 * Checks the bridge between a page's JSON messages and the native commands from both sides. The
 * fixture passes messages with a page address to Bridge::handle, where origin and grants are
 * checked before a call reaches the test's dispatcher or the headless shell, and collects the
 * answers. Other tests compare the reply and event texts directly. The page's own script runs
 * under Node against a fake window object, and the JSON it prints is parsed and compared; those
 * tests are skipped when Node is absent.
 */
#include <shell/Bridge.h>

#include <json/Reader.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <shell/loopback/HeadlessShell.h>

#include <gtest/gtest.h>

#include <shell/ShellTestSupport.h>
#include <support/ChildProgram.h>

#include <chrono>
#include <filesystem>

namespace {

using marl::commands::Answer;
using marl::commands::Call;
using marl::commands::Resolver;
using marl::shell::Bridge;
using marl::shell::Grants;

// Holds one bridge with the main window's grants. The order of the members matters: m_bridge is
// built from m_app, so m_app comes first, and the dispatcher writes to m_dispatched, which
// therefore has to outlive the bridge.
class BridgeCalls : public ::testing::Test {
protected:
    // Sends one message and answers what came back; every call must be answered exactly once.
    Answer send(std::string_view page, std::string_view message)
    {
        // Shared with the resolver's callback, so an answer that came after send returned would
        // still write to a live vector.
        auto answers = std::make_shared<std::vector<Answer>>();
        m_bridge.handle(
            page, message, Resolver([answers](Answer answer) { answers->push_back(std::move(answer)); }));
        // Counted as soon as handle returns, so calls in these tests have to be answered before
        // that.
        EXPECT_EQ(answers->size(), 1u) << message;
        // EXPECT_EQ does not stop the test, and front() on an empty vector is undefined, hence the
        // empty answer.
        return answers->empty() ? Answer {} : answers->front();
    }

    static Answer failure(std::string text) { return { false, std::move(text) }; }

    // The shell's operations are answered by the headless shell, which keeps a record of them.
    static marl::shell::HeadlessOptions headless_options()
    {
        // A fixed version gives the shell:app.version call a known answer.
        marl::shell::HeadlessOptions options;
        options.version = "4.5.6";
        return options;
    }
    std::shared_ptr<marl::shell::HeadlessShell> m_app
        = std::make_shared<marl::shell::HeadlessShell>(headless_options());
    std::vector<std::string> m_dispatched;
    // The dispatcher returns true when it has taken a call over and false for a name it does not
    // know, which the bridge answers with "not found".
    Bridge m_bridge {
        marl::shell::BridgeOptions {},
        Grants::for_main_window(),
        [this](Call& call) {
            if (call.name == "detect_managers") {
                auto const& args = std::get<marl::json::Value>(call.payload);
                // Records the arguments as the dispatcher got them, and whether the call carried
                // the application, so tests can compare plain text.
                m_dispatched.push_back(call.name + " " + args.to_json() + (call.app ? " with app" : ""));
                call.resolver.resolve("[]");
                return true;
            }
            // Taken over, then dropped without an answer.
            if (call.name == "lost") {
                // The local dies at the return without having resolved anything, yet send must
                // still see one answer: the internal error that the test of lost expects.
                [[maybe_unused]] auto taken = std::move(call.resolver);
                return true;
            }
            return false;
        },
        *m_app,
        m_app,
    };
};

TEST_F(BridgeCalls, HandsCommandsToTheDispatcher)
{
    EXPECT_EQ(send("marl://localhost/", R"({"name":"detect_managers","args":{"b":[1],"a":"x"}})"),
        (Answer { true, "[]" }));
    // A call without arguments gets the empty object.
    EXPECT_EQ(send("marl://localhost/settings?tab=1#top", R"({"name":"detect_managers"})"),
        (Answer { true, "[]" }));
    // Arguments are written back with sorted keys: {"b":[1],"a":"x"} was sent and
    // {"a":"x","b":[1]} is recorded. The path, query and fragment of the second page did not
    // matter.
    EXPECT_EQ(m_dispatched,
        (std::vector<std::string> {
            R"(detect_managers {"a":"x","b":[1]} with app)", "detect_managers {} with app" }));

    // This name passes the origin check and gets as far as the dispatcher, which returns false.
    EXPECT_EQ(send("marl://localhost/", R"({"name":"nope","args":{}})"), failure("Command nope not found"));
    EXPECT_EQ(send("marl://localhost/", R"({"name":"lost","args":{}})"),
        failure("internal error: the command ended without an answer"));
}

TEST_F(BridgeCalls, RefusesEveryCallFromAnotherOrigin)
{
    constexpr std::string_view foreign[] = {
        "https://evil.example/",
        "http://127.0.0.1:1420/",
        "marl://localhost.evil/",
        "marl://localhostx/",
        "marl://localhost:8080/",
        "marl://evil/",
        "file:///home/user/page.html",
        "about:blank",
        "",
    };
    for (auto page : foreign) {
        SCOPED_TRACE(page);
        EXPECT_EQ(send(page, R"({"name":"detect_managers","args":{}})"),
            failure("Command detect_managers not allowed by ACL"));
        // An unknown name gets the same refusal as a known one, not "not found", so the origin is
        // checked before the name is looked up.
        EXPECT_EQ(send(page, R"({"name":"nope","args":{}})"), failure("Command nope not allowed by ACL"));
        EXPECT_EQ(send(page, R"({"name":"shell:app.version","args":{}})"),
            failure("Command shell:app.version not allowed by ACL"));
        // The main window's grants include this operation, as the next test shows, so only the
        // origin stops it here.
        EXPECT_EQ(send(page, R"({"name":"shell:window.destroy","args":{}})"),
            failure("Command shell:window.destroy not allowed by ACL"));
    }
    EXPECT_TRUE(m_dispatched.empty());
    // Looks at the effect as well as the answer: a refused destroy must leave the window in place.
    EXPECT_NE(m_app->find_window("main"), nullptr);
}

TEST_F(BridgeCalls, PassesOnlyGrantedShellOperations)
{
    // The origin is also accepted without a trailing slash. An operation with nothing to return
    // answers null.
    EXPECT_EQ(send("marl://localhost",
                  R"({"name":"shell:window.start_resize_dragging","args":{"direction":"North"}})"),
        (Answer { true, "null" }));
    // The arguments reach the operation as sent.
    EXPECT_EQ(send("marl://localhost/",
                  R"({"name":"shell:window.start_resize_dragging","args":{"direction":"Up"}})"),
        failure("unknown resize direction `Up`"));
    // Answers are JSON text, so the version arrives with its quotes.
    EXPECT_EQ(send("marl://localhost/", R"({"name":"shell:app.version","args":{}})"),
        (Answer { true, R"("4.5.6")" }));
    // Neither this operation nor unminimize is granted, so a page on the right origin is still
    // refused.
    EXPECT_EQ(send("marl://localhost/", R"({"name":"shell:window.set_title","args":{"title":"x"}})"),
        failure("Command shell:window.set_title not allowed by ACL"));
    EXPECT_EQ(send("marl://localhost/", R"({"name":"shell:window.unminimize","args":{}})"),
        failure("Command shell:window.unminimize not allowed by ACL"));
    // Comes last because the main window is gone afterwards.
    EXPECT_EQ(
        send("marl://localhost/", R"({"name":"shell:window.destroy","args":{}})"), (Answer { true, "null" }));
    EXPECT_EQ(m_app->find_window("main"), nullptr);
}

TEST_F(BridgeCalls, AnswersMalformedMessagesOnce)
{
    // Takes the reason from the parser itself, so this test does not fix the parser's wording. It
    // may only be given text that fails to parse, since it reads the error unconditionally.
    auto parse_error = [](std::string_view text) {
        return "malformed call: " + marl::json::parse_value(text).error().message;
    };
    struct Case {
        std::string_view message;
        std::string expected;
    };
    // The cases follow the order of the checks: text that is not JSON, JSON that is not an object,
    // a name that is missing or not a string, then arguments of the wrong kind. Leaving args out
    // is allowed, but an explicit null is not.
    Case const cases[] = {
        { "", parse_error("") },
        { "not json", parse_error("not json") },
        { R"({"name":"detect_managers"} trailing)", parse_error(R"({"name":"detect_managers"} trailing)") },
        { "[]", "malformed call: the message is not an object" },
        { R"("detect_managers")", "malformed call: the message is not an object" },
        { R"({"args":{}})", "malformed call: the message names no command" },
        { R"({"name":5,"args":{}})", "malformed call: the message names no command" },
        { R"({"name":"detect_managers","args":[]})", "The arguments must be a JSON object" },
        { R"({"name":"detect_managers","args":null})", "The arguments must be a JSON object" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(send("marl://localhost/", c.message), failure(c.expected)) << c.message;
    // The cases that name detect_managers must fail before dispatch, not after it.
    EXPECT_TRUE(m_dispatched.empty());
}

TEST_F(BridgeCalls, AnswersWhenTheApplicationIsGone)
{
    // Drops the fixture's own pointer. The bridge then reports the shutdown, which shows that it
    // does not keep the application alive itself.
    m_app.reset();
    EXPECT_EQ(send("marl://localhost/", R"({"name":"detect_managers"})"),
        failure("the application is shutting down"));
}

TEST(BridgeReply, WrapsAnswersForThePage)
{
    // A successful answer is already JSON and goes in unquoted, while an error is plain text and
    // is written as a JSON string.
    EXPECT_EQ(
        marl::shell::reply_text({ true, R"({"a":[1,null]})" }), R"({"ok":true,"value":{"a":[1,null]}})");
    // An empty answer would leave nothing after "value": and break the reply, so it becomes null.
    EXPECT_EQ(marl::shell::reply_text({ true, "" }), R"({"ok":true,"value":null})");
    EXPECT_EQ(marl::shell::reply_text({ false, "bad \"thing\"\n\\ \x01" }),
        R"({"ok":false,"error":"bad \"thing\"\n\\ \u0001"})");
}

TEST(BridgeEvents, WritesTheDispatchCall)
{
    // The leading window.__marl__ test makes the script do nothing on a page that has not set up
    // its dispatch function.
    EXPECT_EQ(marl::shell::event_script("op-log", R"({"opId":"1","stream":"stdout","line":"x"})"),
        R"(window.__marl__ && window.__marl__.dispatch("op-log", {"opId":"1","stream":"stdout","line":"x"}))");
    EXPECT_EQ(marl::shell::event_script("marl://close-requested", "null"),
        R"(window.__marl__ && window.__marl__.dispatch("marl://close-requested", null))");
    // Raw line separators are legal in JSON strings but not in older scripts.
    EXPECT_EQ(marl::shell::event_script("e",
                  "\"a\xE2\x80\xA8"
                  "b\xE2\x80\xA9\""),
        R"(window.__marl__ && window.__marl__.dispatch("e", "a\u2028b\u2029"))");

    // The payload is pasted into a script, so it has to be exactly one JSON value. "1); alert(2"
    // would close the dispatch call and start another, and the last three are valid JavaScript but
    // not JSON.
    constexpr std::string_view not_one_value[] = {
        "",
        "1); alert(2",
        R"({"a":1}); alert(1); ({)",
        R"({"a":1} {"b":2})",
        "undefined",
        "'single'",
        "{a:1}",
    };
    for (auto payload : not_one_value)
        EXPECT_EQ(marl::shell::event_script("op-log", payload), std::nullopt) << payload;
}

// Runs a script with Node and answers what it printed; skips the test without Node.
std::optional<std::string> run_with_node(std::string const& script)
{
    // A fixed path, not a search; when nothing is there, the empty optional tells the caller to
    // skip.
    std::filesystem::path const node = "/usr/bin/node";
    if (!std::filesystem::exists(node))
        return std::nullopt;
    marl::shell::testing::TempFolder folder;
    auto file = folder / "script.js";
    marl::shell::testing::write_file(file, script);
    marl::testing::ChildProgram child(node, { file.string() });
    std::string output;
    // Reads all output before waiting, as a child whose output nobody takes may be unable to exit.
    // An empty piece ends the loop.
    for (std::string piece; !(piece = child.output_line()).empty();)
        output += piece;
    // A script that throws ends with a non-zero code, so it fails here with its output shown.
    EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0) << output;
    return output;
}

TEST(BridgeEvents, DeliverHostileTextAsPlainValues)
{
    // Mixes whatever could end a string early in some context: quotes, a closing bracket, a
    // comment start, a template literal, a closing script tag, backslashes, control characters and
    // U+2028.
    std::string hostile = "\"); alert(1); //'`${alert(2)}`</script>\\\\ \" \\ \x01\x1f\n\r\t\xE2\x80\xA8 end";
    std::string payload;
    marl::json::Writer writer(payload);
    writer.begin_object();
    writer.key("line");
    writer.string(hostile);
    // The same text serves as a key too, since keys need the same escaping as values.
    writer.key(hostile);
    writer.boolean(true);
    writer.end_object();

    // The replaced alert records its calls, so any part of the text that ran as code would add an
    // ALERT entry and spoil the comparison.
    std::string script
        = "const calls = [];\n"
          "globalThis.alert = () => calls.push('ALERT');\n"
          "globalThis.window = { __marl__: { dispatch: (name, payload) => calls.push([name, payload]) } };\n";
    // The hostile text is also used as the event name. Dereferencing is fine because the writer
    // produced one complete JSON value.
    for (auto const& name : { std::string("op-log"), hostile })
        script += *marl::shell::event_script(name, payload) + ";\n";
    script += "process.stdout.write(JSON.stringify(calls));\n";

    auto printed = run_with_node(script);
    if (!printed)
        GTEST_SKIP() << "node is not installed";
    auto seen = marl::json::parse_value(*printed);
    ASSERT_FALSE(seen.is_error()) << *printed;
    // Parsing the payload again gives the value that was sent, so the comparison is between values
    // and not between escapes.
    auto sent = MUST(marl::json::parse_value(payload));
    auto expected = marl::json::Value(marl::json::Array {
        marl::json::Value(marl::json::Array { marl::json::Value("op-log"), sent }),
        marl::json::Value(marl::json::Array { marl::json::Value(hostile), sent }),
    });
    EXPECT_EQ(seen.value(), expected) << *printed;
}

TEST(BridgeUserScript, SettlesCallsWithValuesAndTexts)
{
    // Imitates the WebKit channel, where postMessage itself returns a promise for the reply text.
    // The fake window has to come before the bridge script, because Node has no window of its own.
    // Each step sets the next reply before it calls, covering a value, null, a refused command, a
    // rejected promise and a reply that is not JSON.
    std::string script = R"JS(
const posted = [];
let reply = null;
globalThis.window = { webkit: { messageHandlers: { marl: { postMessage(message) { posted.push(message); return reply(message); } } } } };
)JS" + marl::shell::bridge_user_script()
        + R"JS(
(async () => {
	const out = {};
	const host = window.__marl_native__;
	reply = () => Promise.resolve('{"ok":true,"value":{"a":[1,"x"]}}');
	out.value = await host.call('detect_managers', {});
	reply = () => Promise.resolve('{"ok":true,"value":null}');
	out.none = await host.call('set_update_count', { count: 2 });
	reply = () => Promise.resolve('{"ok":false,"error":"Command nope not found"}');
	try { await host.call('nope'); } catch (error) { out.error = error; out.errorKind = typeof error; }
	reply = () => Promise.reject(new Error('the page went away'));
	try { await host.call('detect_managers', {}); } catch (error) { out.lost = error; }
	reply = () => Promise.resolve('not json');
	try { await host.call('detect_managers', {}); } catch (error) { out.garbled = typeof error; }
	window.__marl_native__ = null;
	out.kept = window.__marl_native__ === host && Object.isFrozen(host);
	out.posted = posted;
	process.stdout.write(JSON.stringify(out));
})();
)JS";
    auto printed = run_with_node(script);
    if (!printed)
        GTEST_SKIP() << "node is not installed";
    auto seen = marl::json::parse_value(*printed);
    ASSERT_FALSE(seen.is_error()) << *printed;
    // Failures reach the page as plain strings, not Error objects. The posted messages carry no
    // id, since each promise already belongs to its call, and host.call('nope') without arguments
    // is sent with "args":{}.
    auto expected = MUST(marl::json::parse_value(R"({
        "value": {"a": [1, "x"]},
        "none": null,
        "error": "Command nope not found",
        "errorKind": "string",
        "lost": "the page went away",
        "garbled": "string",
        "kept": true,
        "posted": [
            "{\"name\":\"detect_managers\",\"args\":{}}",
            "{\"name\":\"set_update_count\",\"args\":{\"count\":2}}",
            "{\"name\":\"nope\",\"args\":{}}",
            "{\"name\":\"detect_managers\",\"args\":{}}",
            "{\"name\":\"detect_managers\",\"args\":{}}"
        ]
    })"));
    EXPECT_EQ(seen.value(), expected) << *printed;
}

// Covers the channel whose replies are matched to calls by an id. A message without a usable id
// yields no number.
TEST(BridgePostedCalls, AreAnsweredByTheirNumber)
{
    struct Case {
        std::string_view message;
        std::optional<std::uint64_t> number;
    };
    // Valid ids run from 1 to 9007199254740991, which is 2^53 - 1. From 2^53 on, a double can no
    // longer tell neighbours apart: 2^53 + 1 rounds to 2^53. Zero, negatives, fractions and
    // numbers written as strings are refused.
    std::vector<Case> cases {
        { R"({"id":1,"name":"detect_managers","args":{}})", 1 },
        { R"({"name":"x","id":9007199254740991})", 9007199254740991u },
        // Beyond what the page's numbers hold exactly, two calls could share one.
        { R"({"id":9007199254740992,"name":"x"})", std::nullopt },
        { R"({"id":0,"name":"x"})", std::nullopt },
        { R"({"id":-1,"name":"x"})", std::nullopt },
        { R"({"id":1.5,"name":"x"})", std::nullopt },
        { R"({"id":"1","name":"x"})", std::nullopt },
        { R"({"name":"x","args":{}})", std::nullopt },
        { R"([1])", std::nullopt },
        { "not json", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(marl::shell::call_number(c.message), c.number) << c.message;

    // The reply is itself JSON text carried as a string, so its quotes are escaped once more.
    EXPECT_EQ(marl::shell::numbered_reply(7, Answer { true, "[1]" }),
        R"({"id":7,"reply":"{\"ok\":true,\"value\":[1]}"})");
    // Here the quotes around x are escaped twice: \" in the inner reply becomes \\\" in the outer
    // one.
    EXPECT_EQ(marl::shell::numbered_reply(8, Answer { false, "Command \"x\" not found" }),
        R"({"id":8,"reply":"{\"ok\":false,\"error\":\"Command \\\"x\\\" not found\"}"})");
}

// The web view's channel: posted messages, and replies that come back as message events, in any
// order, each settling the call of its number once.
TEST(BridgeUserScript, SettlesPostedCallsByTheirNumber)
{
    using marl::shell::numbered_reply;
    // In this fake, postMessage returns nothing and replies come through the stored listener. The
    // three calls get ids 1, 2 and 3 and are answered in the order 2, 1, 3. Each numbered_reply
    // text is pasted in as an object literal, so the listener receives an object, not a string.
    std::string script = R"JS(
const posted = [];
let listener = null;
globalThis.window = { chrome: { webview: {
	postMessage(message) { posted.push(message); },
	addEventListener(kind, handler) { if (kind === 'message') listener = handler; }
} } };
)JS" + marl::shell::bridge_user_script()
        + R"JS(
(async () => {
	const out = {};
	const host = window.__marl_native__;
	const first = host.call('detect_managers', {});
	const second = host.call('nope');
	const third = host.call('set_update_count', { count: 2 });
	const deliver = (data) => listener({ data });
	deliver()JS"
        + numbered_reply(2, Answer { false, "Command nope not found" }) + R"JS();
	deliver()JS"
        + numbered_reply(1, Answer { true, R"({"a":[1,"x"]})" }) + R"JS();
	// A second reply to a settled call, one to a call never made, and stray messages change nothing.
	deliver()JS"
        + numbered_reply(1, Answer { true, "false" }) + R"JS();
	deliver()JS"
        + numbered_reply(9, Answer { true, "false" }) + R"JS();
	deliver('text');
	deliver(null);
	deliver()JS"
        + numbered_reply(3, Answer { true, "" }) + R"JS();
	out.value = await first;
	try { await second; } catch (error) { out.error = error; out.errorKind = typeof error; }
	out.none = await third;
	out.posted = posted;
	process.stdout.write(JSON.stringify(out));
})();
)JS";
    auto printed = run_with_node(script);
    if (!printed)
        GTEST_SKIP() << "node is not installed";
    auto seen = marl::json::parse_value(*printed);
    ASSERT_FALSE(seen.is_error()) << *printed;
    // The value stays {"a":[1,"x"]} although a later reply to id 1 said false, so the first reply
    // wins. The empty answer to id 3 arrives as null.
    auto expected = MUST(marl::json::parse_value(R"({
        "value": {"a": [1, "x"]},
        "error": "Command nope not found",
        "errorKind": "string",
        "none": null,
        "posted": [
            "{\"id\":1,\"name\":\"detect_managers\",\"args\":{}}",
            "{\"id\":2,\"name\":\"nope\",\"args\":{}}",
            "{\"id\":3,\"name\":\"set_update_count\",\"args\":{\"count\":2}}"
        ]
    })"));
    EXPECT_EQ(seen.value(), expected) << *printed;
}

}
