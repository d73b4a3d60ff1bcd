/*
 * Checks what dispatch_operation does with each operation a page can ask for: the answer it gives,
 * what it asks of the shell, and in which order. FakeShell stands in for the shell and its window
 * and writes each request to a log; the resolver adds "answer" to that log, so one string shows
 * whether the page heard before or after the step. The first test walks a table of cases, the
 * second builds its requests from operation_shapes(). Both end by comparing the operations they
 * covered with the grants, so the lists cannot drift apart.
 */
#include <shell/Operations.h>

#include <json/Value.h>
#include <shell/Grants.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace {

using marl::ErrorOr;
using marl::commands::Answer;
using marl::commands::Resolver;
using marl::shell::ResizeDirection;

// Gone makes page_window() return null; the other two differ only in what is_maximized() says.
enum class WindowIs {
    Normal,
    Maximized,
    Gone,
};

// Whether the shell's own step (a drag, the opener, starting again) succeeds.
enum class ShellStep {
    Succeeds,
    Fails,
};

// The text of a failed step, which the cases expect to reach the page unchanged.
constexpr std::string_view REFUSED = "refused by the shell";

// Writes down, in order, what dispatch_operation asked of it; the answer goes in the same log.
class FakeShell final : public marl::shell::PageShell {
public:
    FakeShell(WindowIs window, ShellStep step)
        : m_window(*this, window == WindowIs::Maximized)
        , m_gone(window == WindowIs::Gone)
        , m_step(step)
    {
    }

    marl::shell::PageWindow* page_window() override { return m_gone ? nullptr : &m_window; }
    void set_listening(std::string_view event, bool listening) override
    {
        log(fmt::format("{} {}", listening ? "listen" : "unlisten", event));
    }
    // Without an updater, the two updater operations can only be answered with a refusal here.
    std::shared_ptr<marl::desktop::Updater> updater() override { return nullptr; }
    ErrorOr<void> open_address(std::string const& address) override
    {
        log("open " + address);
        return step();
    }
    void restart(Resolver reply) override
    {
        log("restart");
        // The entry is written before the reply is given, so both outcomes log "restart; answer".
        marl::shell::answer(reply, step());
    }
    std::string version() const override { return "9.8.7"; }

    void log(std::string entry) { m_log.push_back(std::move(entry)); }
    std::string log_text() const { return fmt::format("{}", fmt::join(m_log, "; ")); }

private:
    class Window final : public marl::shell::PageWindow {
    public:
        Window(FakeShell& shell, bool maximized)
            : m_shell(shell)
            , m_maximized(maximized)
        {
        }
        void show() override { m_shell.log("show"); }
        void unminimize() override { m_shell.log("unminimize"); }
        void set_focus() override { m_shell.log("set_focus"); }
        void hide() override { m_shell.log("hide"); }
        void minimize() override { m_shell.log("minimize"); }
        void toggle_maximize() override { m_shell.log("toggle_maximize"); }
        void close() override { m_shell.log("close"); }
        void destroy() override { m_shell.log("destroy"); }
        bool is_maximized() const override { return m_maximized; }
        ErrorOr<void> start_dragging() override
        {
            m_shell.log("drag");
            return m_shell.step();
        }
        ErrorOr<void> start_resize_dragging(ResizeDirection direction) override
        {
            // Logged as the enum's number, so the cases depend on its values: NorthEast is
            // expected as 4 and SouthWest as 7.
            m_shell.log(fmt::format("resize {}", static_cast<int>(direction)));
            return m_shell.step();
        }

    private:
        FakeShell& m_shell;
        bool m_maximized;
    };

    // The one outcome shared by dragging, resizing, opening an address and restarting. The
    // window's void actions cannot report a failure and do not ask for it.
    ErrorOr<void> step() const
    {
        if (m_step == ShellStep::Fails)
            return marl::Error::from_string(std::string(REFUSED));
        return {};
    }

    // Built before m_log, so Window's constructor may keep the reference to the shell but must not
    // log through it.
    Window m_window;
    bool m_gone;
    ShellStep m_step;
    std::vector<std::string> m_log;
};

// One request and all that should come of it: the operation and its arguments as JSON text, the
// state the shell is in, then the single answer and the full log.
struct Case {
    std::string_view operation;
    std::string_view args;
    WindowIs window;
    ShellStep step;
    Answer answer;
    // What the shell was asked, in order, with "answer" where the page got its answer.
    std::string_view log;
};

// The text is itself JSON, so a string brings its own quotes: version 9.8.7 is expected as "9.8.7"
// with the quotes included, and an operation with nothing to return answers null.
Answer ok(std::string json)
{
    return { true, std::move(json) };
}
// Plain text, not JSON, so messages are compared without quotes around them.
Answer failed(std::string text)
{
    return { false, std::move(text) };
}

constexpr auto Normal = WindowIs::Normal;
constexpr auto Gone = WindowIs::Gone;
constexpr auto Succeeds = ShellStep::Succeeds;
constexpr auto Fails = ShellStep::Fails;

// Must stay above the table: globals in one file are set up in the order they are defined, and the
// table copies this string while it is being built.
std::string const GONE = "the window is gone";

// With the window gone, is_maximized still answers false, while the actions, the drag and the
// resize fail with GONE. The opener, the version and the event operations do not need the window
// and work without it. A request refused for its arguments logs only "answer", as nothing was
// asked of the shell.
Case const cases[] = {
    { "shell:window.is_maximized", "{}", Normal, Succeeds, ok("false"), "answer" },
    { "shell:window.is_maximized", "{}", WindowIs::Maximized, Succeeds, ok("true"), "answer" },
    { "shell:window.is_maximized", "{}", Gone, Succeeds, ok("false"), "answer" },

    // An action is answered before it runs: destroying the window ends the run.
    { "shell:window.minimize", "{}", Normal, Succeeds, ok("null"), "answer; minimize" },
    { "shell:window.toggle_maximize", "{}", Normal, Succeeds, ok("null"), "answer; toggle_maximize" },
    { "shell:window.close", "{}", Normal, Succeeds, ok("null"), "answer; close" },
    { "shell:window.hide", "{}", Normal, Succeeds, ok("null"), "answer; hide" },
    { "shell:window.destroy", "{}", Normal, Succeeds, ok("null"), "answer; destroy" },
    { "shell:window.minimize", "{}", Gone, Succeeds, failed(GONE), "answer" },
    { "shell:window.toggle_maximize", "{}", Gone, Succeeds, failed(GONE), "answer" },
    { "shell:window.close", "{}", Gone, Succeeds, failed(GONE), "answer" },
    { "shell:window.hide", "{}", Gone, Succeeds, failed(GONE), "answer" },
    { "shell:window.destroy", "{}", Gone, Succeeds, failed(GONE), "answer" },

    { "shell:window.start_dragging", "{}", Normal, Succeeds, ok("null"), "drag; answer" },
    { "shell:window.start_dragging", "{}", Normal, Fails, failed(std::string(REFUSED)), "drag; answer" },
    { "shell:window.start_dragging", "{}", Gone, Succeeds, failed(GONE), "answer" },

    // The arguments are checked before the window's state.
    { "shell:window.start_resize_dragging", R"({"direction":"NorthEast"})", Normal, Succeeds, ok("null"),
        "resize 4; answer" },
    { "shell:window.start_resize_dragging", R"({"direction":"SouthWest"})", Normal, Fails,
        failed(std::string(REFUSED)), "resize 7; answer" },
    { "shell:window.start_resize_dragging", R"({"direction":"South"})", Gone, Succeeds, failed(GONE),
        "answer" },
    { "shell:window.start_resize_dragging", R"({"direction":"Up"})", Gone, Succeeds,
        failed("unknown resize direction `Up`"), "answer" },
    { "shell:window.start_resize_dragging", "{}", Gone, Succeeds,
        failed("invalid args `direction` for command `shell:window.start_resize_dragging`: command "
               "shell:window.start_resize_dragging missing required key direction"),
        "answer" },
    { "shell:window.start_resize_dragging", R"({"direction":3})", Normal, Succeeds,
        failed("invalid args `direction` for command `shell:window.start_resize_dragging`: invalid type: "
               "integer `3`, expected a string"),
        "answer" },

    { "shell:updater.check", "{}", Normal, Succeeds, failed("the updater is not available"), "answer" },
    { "shell:updater.download_and_install", R"({"version":"1.2.0"})", Normal, Succeeds,
        failed("the updater is not available"), "answer" },

    // The page hears that the program started again before this run ends; a failed start leaves
    // the run going.
    { "shell:process.restart", "{}", Normal, Succeeds, ok("null"), "restart; answer" },
    { "shell:process.restart", "{}", Normal, Fails, failed(std::string(REFUSED)), "restart; answer" },

    // The shell only ever sees an address within the opener's scope, as the URL rules write it.
    { "shell:opener.open_url", R"({"url":"https://example.com/a b"})", Normal, Succeeds, ok("null"),
        "open https://example.com/a%20b; answer" },
    { "shell:opener.open_url", R"({"url":"mailto:someone@example.com"})", Gone, Fails,
        failed(std::string(REFUSED)), "open mailto:someone@example.com; answer" },
    { "shell:opener.open_url", R"({"url":"file:///etc/passwd"})", Normal, Succeeds,
        failed("not allowed to open file:///etc/passwd: only mailto:, tel:, http: and https: addresses are "
               "opened"),
        "answer" },
    { "shell:opener.open_url", R"js({"url":"javascript:alert(1)"})js", Normal, Succeeds,
        failed("not allowed to open javascript:alert(1): only mailto:, tel:, http: and https: addresses are "
               "opened"),
        "answer" },
    { "shell:opener.open_url", "{}", Normal, Succeeds,
        failed("invalid args `url` for command `shell:opener.open_url`: command shell:opener.open_url "
               "missing required key url"),
        "answer" },

    { "shell:app.version", "{}", Gone, Succeeds, ok("\"9.8.7\""), "answer" },

    { "shell:event.listen", R"({"event":"marl://close-requested"})", Normal, Succeeds, ok("null"),
        "listen marl://close-requested; answer" },
    { "shell:event.unlisten", R"({"event":"marl://close-requested"})", Gone, Succeeds, ok("null"),
        "unlisten marl://close-requested; answer" },
    { "shell:event.listen", R"({"event":null})", Normal, Succeeds,
        failed(
            "invalid args `event` for command `shell:event.listen`: invalid type: null, expected a string"),
        "answer" },
    { "shell:event.unlisten", "{}", Normal, Succeeds,
        failed("invalid args `event` for command `shell:event.unlisten`: command shell:event.unlisten "
               "missing required key event"),
        "answer" },

    // Not granted, so the bridge never hands it on; should it come anyway, it does nothing.
    { "shell:window.set_title", R"({"title":"x"})", Normal, Succeeds,
        failed("Command shell:window.set_title not found"), "answer" },
};

TEST(ShellOperations, AnswerEveryGrantedOperationAsTheWindowDoes)
{
    auto grants = marl::shell::Grants::for_main_window();
    std::set<std::string> dispatched;
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.operation, c.args));
        // Kept in a local, as the object handed to dispatch_operation lives inside it. The
        // arguments of each case have to be a JSON object, since the result of if_object() is used
        // without a check.
        auto args = marl::json::parse_value(c.args);
        ASSERT_FALSE(args.is_error());
        // A new shell for each case, so its log starts out empty.
        FakeShell shell(c.window, c.step);
        std::vector<Answer> answers;
        // The resolver writes to the shell's own log, which is what makes the order visible:
        // "answer; minimize" says the page heard first, "drag; answer" that the drag came first.
        marl::shell::dispatch_operation(
            shell, c.operation, *args.value().if_object(), Resolver([&](Answer answer) {
                shell.log("answer");
                answers.push_back(std::move(answer));
            }));
        // Exactly one answer, given before dispatch_operation returns. A second answer or none at
        // all stops the test here, before front() is used.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.front(), c.answer);
        EXPECT_EQ(shell.log_text(), c.log);
        // The case for set_title is not granted and is left out, or the comparison below could not
        // hold.
        if (grants.allows("main", c.operation))
            dispatched.insert(std::string(c.operation));
    }
    // Every granted operation has its cases above, so a grant added without its handling fails.
    std::set<std::string> granted;
    for (auto const& grant : grants.grants())
        granted.insert(grant.operation);
    EXPECT_EQ(dispatched, granted);
    EXPECT_FALSE(grants.allows("main", "shell:window.set_title"));
}
}

namespace {

// What the contract says each operation reads is what it reads: every granted operation is
// described, and a number given for any one of its keys is refused with that key's name.
TEST(ShellOperations, ReadTheKeysTheirShapesName)
{
    // A set, so the order in which the shapes are listed does not matter when they are compared
    // with the grants.
    std::set<std::string> described;
    for (auto const& shape : marl::shell::operation_shapes()) {
        SCOPED_TRACE(shape.name);
        // Recorded ahead of the skip below, so the updater operations still count as described.
        described.insert(std::string(shape.name));
        // Without an updater these are refused before any key is read.
        if (shape.name.starts_with("shell:updater."))
            continue;
        // Spoils one key at a time. An operation without keys passes through here with no request
        // made, and only its name is checked.
        for (auto const& spoilt : shape.request) {
            std::string text = "{";
            // Each key gets the string "x" except the spoilt one, which gets the number 5. For
            // keys a and b with b spoilt, the text grows from { to {"a":"x" and then to
            // {"a":"x","b":5 before the brace is closed; the size is 1 only before the first key,
            // so that one gets no comma.
            for (auto const& field : shape.request)
                text += fmt::format(R"({}"{}":{})", text.size() > 1 ? "," : "", field.key,
                    field.key == spoilt.key ? "5" : R"("x")");
            text += "}";
            // The window is there and the shell's steps succeed, so the spoilt key is the only
            // thing left to refuse.
            FakeShell shell(Normal, Succeeds);
            auto const args = MUST(marl::json::parse_value(text));
            std::vector<Answer> answers;
            marl::shell::dispatch_operation(shell, shape.name, *args.if_object(),
                Resolver([&](Answer answer) { answers.push_back(std::move(answer)); }));
            ASSERT_EQ(answers.size(), 1u);
            // The message has to name the spoilt key, which shows that the operation reads that
            // key and wants a string there; a key described but not read would give another
            // answer.
            EXPECT_EQ(answers.front(),
                failed(fmt::format(
                    "invalid args `{}` for command `{}`: invalid type: integer `5`, expected a string",
                    spoilt.key, shape.name)));
        }
    }
    auto const grants = marl::shell::Grants::for_main_window();
    std::set<std::string> granted;
    for (auto const& grant : grants.grants())
        granted.insert(grant.operation);
    // Fails both for a grant without a shape and for a shape without a grant.
    EXPECT_EQ(described, granted);
}

}
