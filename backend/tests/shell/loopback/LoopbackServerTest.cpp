#include "ListenQueue.h"
#include "RawClient.h"

#include <commands/Dispatcher.h>
#include <core/Utf8.h>
#include <json/Value.h>
#include <platform/Environment.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>
#include <shell/loopback/LoopbackServer.h>
#include <support/ScopedVariable.h>
#include <support/WaitUntil.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using marl::shell::HeadlessShell;
using marl::shell::LoopbackServer;
using marl::shell::test::PATIENCE;
using marl::shell::test::RawClient;
using marl::testing::wait_until;
using namespace std::chrono_literals;

// 32 characters, the shortest length that take_serve_token_from_environment accepts.
constexpr char const* TOKEN = "0123456789abcdef0123456789abcdef";

// The page's shell operations, named as encodeURIComponent writes them.
std::string operation(std::string_view name)
{
    // The colon is the one character in the names used here that needs encoding:
    // `shell:app.version` becomes `shell%3Aapp.version`.
    std::string encoded;
    for (char c : name)
        encoded += c == ':' ? std::string("%3A") : std::string(1, c);
    return encoded;
}

class Loopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, which port() then tells, so the client can be
        // made only after the server.
        m_server = serve({ 0, TOKEN });
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    }

    // Makes and starts a server around the fixture's runtime and shell that knows one file,
    // /index.html. On failure it records the error and returns null, so tests that make a server
    // of their own assert on the result before using it.
    std::unique_ptr<LoopbackServer> serve(marl::shell::LoopbackOptions options)
    {
        auto files = [](std::string const& path) -> std::optional<marl::shell::ServedFile> {
            if (path == "/index.html")
                return marl::shell::ServedFile { "text/html", "<!doctype html>" };
            return std::nullopt;
        };
        auto server = LoopbackServer::create(
            std::move(options), m_app,
            [this](marl::commands::Call& call) { return marl::commands::dispatch_command(m_runtime, call); },
            marl::commands::is_command, files);
        EXPECT_FALSE(server.is_error()) << server.error().message;
        if (server.is_error())
            return nullptr;
        auto started = server.release_value();
        started->start();
        return started;
    }

    // Builds a request's head with the Host line that the server checks. extra holds whole header
    // lines, each with its own CRLF, and the CRLF added after it is the blank line that ends the
    // head. A port of 0 means the fixture's server; a test with its own server passes that
    // server's port.
    std::string head(std::string_view request_line, std::string_view extra, std::uint16_t port = 0) const
    {
        return std::string(request_line) + "\r\nHost: 127.0.0.1:"
            + std::to_string(port ? port : m_server->port()) + "\r\n" + std::string(extra) + "\r\n";
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(m_server->port()); }

    httplib::Headers headers(httplib::Headers extra = {}) const
    {
        extra.emplace("X-Marl-Token", TOKEN);
        return extra;
    }

    // Posts a call with the token and a body declared as JSON. The name goes into the path as it
    // stands, so shell operations pass through operation() first.
    httplib::Result invoke(std::string const& name, std::string const& body, httplib::Headers extra = {})
    {
        return m_client->Post(
            ("/__marl/invoke/" + name).c_str(), headers(std::move(extra)), body, "application/json");
    }

    // Members are destroyed in reverse order: the client and the server go before the shell and
    // the runtime, which the server's handler reaches through this. Declaring the server earlier
    // would let it outlive what it calls.
    marl::runtime::Runtime m_runtime { 2, 1 };
    std::shared_ptr<HeadlessShell> m_app
        = std::make_shared<HeadlessShell>(marl::shell::HeadlessOptions { "9.8.7", nullptr, {}, {} });
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

// A call's outcome is told by its status: 200 with the answer as JSON, 422 with the command's own
// error as plain text, 404 for a name that is not known and 400 for a body that does not parse.
TEST_F(Loopback, AnswersCallsByTheirOutcome)
{
    auto success = invoke("set_update_count", R"({"count":3})");
    ASSERT_TRUE(success);
    EXPECT_EQ(success->status, 200);
    EXPECT_EQ(success->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(success->body, "null");

    auto failure = invoke("set_update_count", R"({"count":-1})");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 422);
    EXPECT_EQ(failure->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(failure->body,
        "invalid args `count` for command `set_update_count`: invalid value: integer `-1`, expected u32");

    // The name is looked up before the body is read.
    auto unknown = invoke("Search", "not json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(unknown->body, "Command Search not found");

    auto garbled = invoke("notify", "{\"title\":");
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->status, 400);

    // A body of bytes is accepted as such, but this command reads its arguments by key, so the
    // failure is the command's (422) and not the body's (400).
    auto bytes = m_client->Post("/__marl/invoke/notify", headers(), "raw", "application/octet-stream");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 422);
    EXPECT_EQ(bytes->body,
        "invalid args `title` for command `notify`: command notify expected a value for key title "
        "but the IPC call used a bytes payload");

    // The tooltip shows the 3 of the one update count that was accepted, not the -1, and
    // notifications is empty because both calls to notify failed.
    auto state = m_client->Get("/__marl/state", headers());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->body,
        R"({"tooltip":"Marl - 3 updates available","notifications":[],"opened":[],"window":{"visible":true,)"
        R"("minimized":false,"maximized":false,"focused":true},"exitCode":null})");
}

TEST_F(Loopback, RefusesRequestsWithoutTheToken)
{
    auto none = m_client->Post("/__marl/invoke/set_update_count", R"({"count":1})", "application/json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 401);

    // The wrong token has the right length and differs only in its first character, `f` for `0`,
    // so a check of the length alone would let it through.
    auto wrong
        = m_client->Get("/__marl/state", { { "X-Marl-Token", std::string(TOKEN).replace(0, 1, "f") } });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    // Nothing ran.
    EXPECT_NE(m_app->state_json().find(R"("tooltip":"Marl")"), std::string::npos);
}

// The entry address carries the token in its query, and the answer redirects to the same token
// behind a `#`. Browsers do not send a fragment to the server, so from there on the token is in
// the page's hands, and requests to the bridge must carry it as a header.
TEST_F(Loopback, HandsTheTokenOverInTheFragmentAndNeverAsACookie)
{
    // httplib does not follow redirects unless told to, so the 303 itself is seen here.
    auto handover = m_client->Get((std::string("/?token=") + TOKEN).c_str());
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->status, 303);
    EXPECT_EQ(handover->get_header_value("Location"), std::string("/#token=") + TOKEN);
    EXPECT_FALSE(handover->has_header("Set-Cookie"));

    auto bad = m_client->Get("/?token=nope");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    // The front-end's files hold no secret: any of its addresses opens without the token.
    auto page = m_client->Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>");
    auto missing = m_client->Get("/no/such/file.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // The bridge still needs it, as the header: a cookie is no longer taken.
    auto cookie = m_client->Get("/__marl/state", { { "Cookie", std::string("marl-token=") + TOKEN } });
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->status, 401);
    // A path under /__marl/ that does not exist answers 401 as well, not 404: the token is checked
    // before the path is looked up.
    for (auto const* path : { "/__marl/events", "/__marl/state", "/__marl/anything" }) {
        auto refused = m_client->Get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 401) << path;
    }
}

// The cases send a head and at most a few bytes of a body, then read until the server closes. A
// server that waited for the rest of a declared body, such as the 1000 bytes that never come,
// would leave read_to_end without an answer.
TEST_F(Loopback, RefusesFromTheHeadAloneAndCloses)
{
    auto const port = std::to_string(m_server->port());
    auto const token = std::string("X-Marl-Token: ") + TOKEN + "\r\n";
    auto const json = std::string("Content-Type: application/json\r\n");
    struct Case {
        std::string_view name;
        std::string head;
        // The start of the status line, including the space after the code.
        std::string_view status;
    };
    // The origin, host, length and method cases on the bridge carry the right token, so their 403,
    // 413, 411, 400 or 405 cannot come from the token check. The cases on public paths carry none,
    // since those paths need none. A chunked body is refused with 411 even beside a
    // Content-Length, because the declared length would then not be the one that counts.
    Case const cases[] = {
        { "no token", head("POST /__marl/invoke/notify HTTP/1.1", json + "Content-Length: 1000\r\n"),
            "HTTP/1.1 401 " },
        { "no token, asking to be told before the body",
            head("POST /__marl/invoke/notify HTTP/1.1",
                json + "Content-Length: 1000\r\nExpect: 100-continue\r\n"),
            "HTTP/1.1 401 " },
        { "another origin",
            head("POST /__marl/invoke/notify HTTP/1.1",
                token + json + "Origin: http://127.0.0.1:1\r\nContent-Length: 1000\r\n"),
            "HTTP/1.1 403 " },
        { "another host",
            "POST /__marl/invoke/notify HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n" + token
                + "Content-Length: 1000\r\n\r\n",
            "HTTP/1.1 403 " },
        { "a body past the limit",
            head("POST /__marl/invoke/notify HTTP/1.1",
                token + json + "Content-Length: " + std::to_string(marl::shell::MAX_REQUEST_BYTES + 1)
                    + "\r\n"),
            "HTTP/1.1 413 " },
        // Only a command and the dialog's answer take a body; anything else that sends one, or
        // would have it read to the end of the connection, is refused before it.
        { "a chunked body to a public path",
            head("POST /x HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "10\r\n0123456789abcdef\r\n",
            "HTTP/1.1 405 " },
        { "a public path's body without a length", head("POST /x HTTP/1.1", "") + "to the end",
            "HTTP/1.1 405 " },
        { "a file's request with a body", head("GET /index.html HTTP/1.1", "Content-Length: 1000\r\n"),
            "HTTP/1.1 413 " },
        { "a chunked body to a file", head("GET /index.html HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
            "HTTP/1.1 413 " },
        { "a method the state does not take",
            head("PUT /__marl/state HTTP/1.1", token + "Content-Length: 1000\r\n"), "HTTP/1.1 405 " },
        // The page's fetch always declares its body's length.
        { "a chunked command body",
            head("POST /__marl/invoke/notify HTTP/1.1", token + json + "Transfer-Encoding: chunked\r\n"),
            "HTTP/1.1 411 " },
        { "a chunked dialog answer beside a length",
            head("POST /__marl/dialog HTTP/1.1",
                token + json + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n"),
            "HTTP/1.1 411 " },
        { "a command body without a length", head("POST /__marl/invoke/notify HTTP/1.1", token + json),
            "HTTP/1.1 411 " },
        { "a length that is not a number",
            head("POST /__marl/invoke/notify HTTP/1.1", token + json + "Content-Length: 12abc\r\n"),
            "HTTP/1.1 400 " },
        { "two lengths",
            head("POST /__marl/invoke/notify HTTP/1.1",
                token + json + "Content-Length: 2\r\nContent-Length: 30\r\n"),
            "HTTP/1.1 400 " },
    };
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.send(c.head)) << c.name;
        // Answered without waiting for the body, and the connection closed.
        auto answer = client.read_to_end();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_TRUE(answer->starts_with(c.status)) << c.name << ": " << *answer;
    }
    EXPECT_NE(m_app->state_json().find(R"("notifications":[])"), std::string::npos) << "nothing ran";
}

TEST_F(Loopback, CutsOffAClientThatSendsMoreThanARequestNeeds)
{
    // Each goes on sending for as long as the server takes it; the server must end the
    // connection long before.
    constexpr std::size_t OFFERED = 300 * 1024 * 1024;
    // Bytes that send accepts may still sit in the socket buffers of both ends, so the bound lies
    // far above what the server itself has to read, yet well below the 300 MiB on offer.
    constexpr std::size_t TAKEN_AT_MOST = 64 * 1024 * 1024;
    // Whole header lines of 112 bytes, repeated until they pass 1 MiB. Each line is well formed,
    // so it is the size of the head, not its syntax, that has to stop the server.
    std::string header_lines;
    while (header_lines.size() < 1024 * 1024)
        header_lines += "X-Filler: " + std::string(100, 'h') + "\r\n";
    struct Case {
        std::string_view name;
        std::string start;
        std::string filler;
    };
    // The chunk size `100000` is hexadecimal for 1 MiB, the length of the data after it, so the
    // chunks stay valid however many are sent. The last two cases never send the end of the line
    // or the blank line that the server is reading for.
    Case const cases[] = {
        { "a body without the token",
            head("POST /__marl/invoke/notify HTTP/1.1",
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(OFFERED) + "\r\n"),
            std::string(1024 * 1024, 'x') },
        { "a body from another origin",
            head("POST /__marl/invoke/notify HTTP/1.1",
                std::string("X-Marl-Token: ") + TOKEN + "\r\nOrigin: http://127.0.0.1:1\r\nContent-Length: "
                    + std::to_string(OFFERED) + "\r\n"),
            std::string(1024 * 1024, 'x') },
        { "a chunked body to a public path", head("POST /x HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
            "100000\r\n" + std::string(1024 * 1024, 'x') + "\r\n" },
        { "a chunked body with the token",
            head("POST /__marl/invoke/notify HTTP/1.1",
                std::string("X-Marl-Token: ") + TOKEN
                    + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"),
            "100000\r\n" + std::string(1024 * 1024, 'x') + "\r\n" },
        { "a public path's body to the end of the connection", head("POST /x HTTP/1.1", ""),
            std::string(1024 * 1024, 'x') },
        { "a request line without an end", "GET /", std::string(1024 * 1024, 'a') },
        { "headers without an end", "GET / HTTP/1.1\r\n", header_lines },
    };
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        std::size_t sent = 0;
        // sent counts only the fillers that were accepted whole, and the first failed send ends
        // the loop. A server that kept reading would let it reach 300 MiB and fail the check
        // below.
        if (client.send(c.start))
            while (sent < OFFERED && client.send(c.filler))
                sent += c.filler.size();
        EXPECT_LT(sent, TAKEN_AT_MOST) << c.name;
    }
}

// The deadline covers the whole head or body and not the gap between two bytes: a client that
// sends one byte every 20 ms is never silent for long, and must be cut off all the same.
TEST_F(Loopback, ClosesAConnectionThatTakesTooLongOverItsHead)
{
    // A server of its own, since the fixture's keeps the default head timeout, which would make
    // each case take many seconds.
    auto server = serve({ .port = 0, .token = TOKEN, .head_timeout = 500ms });
    ASSERT_TRUE(server);
    auto const port = server->port();
    struct Case {
        std::string_view name;
        std::string start;
        // Sent a byte at a time, over and over: its end never comes.
        std::string trickle;
    };
    // The trickled head is cut after 30 characters, in the middle of its Host line, so no pass
    // through it holds the blank line that would complete the request. The silent case has neither
    // start nor trickle: connecting alone must set the clock going.
    Case const cases[] = {
        { "silent", "", "" },
        { "a head sent a byte at a time", "", head("GET /index.html HTTP/1.1", "", port).substr(0, 30) },
        // A body has the head's time again, and a second for each MiB.
        { "a command's body sent a byte at a time",
            head("POST /__marl/invoke/notify HTTP/1.1",
                std::string("X-Marl-Token: ") + TOKEN
                    + "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n",
                port),
            "x" },
    };
    for (auto const& c : cases) {
        RawClient client(port);
        ASSERT_TRUE(c.start.empty() || client.send(c.start)) << c.name;
        std::atomic<bool> done { false };
        std::thread trickle([&] {
            // The index wraps round, so the trickle has no end of its own. At 20 ms a byte, the 30
            // bytes of the head take about 600 ms, so the 500 ms deadline falls within the first
            // pass.
            for (std::size_t i = 0; !c.trickle.empty() && !done; i = (i + 1) % c.trickle.size()) {
                if (!client.send(c.trickle.substr(i, 1)))
                    break;
                std::this_thread::sleep_for(20ms);
            }
        });
        auto answer = client.read_to_end();
        EXPECT_TRUE(answer) << c.name;
        // The server may answer before it closes, for instance with an error, but must not treat
        // the unfinished request as served.
        EXPECT_FALSE(answer && answer->starts_with("HTTP/1.1 200 ")) << c.name;
        // Stops a trickle that has not yet met a failed send, so that the join cannot wait on it.
        done = true;
        trickle.join();
    }
    EXPECT_NE(m_app->state_json().find(R"("notifications":[])"), std::string::npos) << "nothing ran";

    // A connection between requests is idle too, and a prompt one is served.
    RawClient client(server->port());
    ASSERT_TRUE(client.send(head("GET /index.html HTTP/1.1", "", server->port())));
    EXPECT_TRUE(client.read_answer().starts_with("HTTP/1.1 200 "));
    // Nothing more is sent after the answer, so this end comes from the server, which gives up
    // waiting for a next request.
    EXPECT_TRUE(client.read_to_end());
}

// The four requests arrive together, so what is read past the end of one has to be kept as the
// start of the next. The command's body ends where its Content-Length of 11 says, for
// `{"count":4}`, and the GET that follows must not be lost with it.
TEST_F(Loopback, AnswersPipelinedRequestsInOrder)
{
    auto const token = std::string("X-Marl-Token: ") + TOKEN + "\r\n";
    auto const body = std::string(R"({"count":4})");
    // Sent in one go, the last asking for the end of the connection.
    RawClient client(m_server->port());
    ASSERT_TRUE(client.send(head("GET /index.html HTTP/1.1", "")
        + head("POST /__marl/invoke/set_update_count HTTP/1.1",
            token + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                + "\r\n")
        + body + head("GET /__marl/state HTTP/1.1", token)
        + head("GET /no/such/file HTTP/1.1", "Connection: close\r\n")));
    auto answers = client.read_to_end();
    ASSERT_TRUE(answers);
    std::vector<std::string> statuses;
    // An answer is found by its status line; 12 characters hold the version, the space and the
    // code, as in `HTTP/1.1 200`.
    for (auto at = answers->find("HTTP/1.1 "); at != std::string::npos;
         at = answers->find("HTTP/1.1 ", at + 1))
        statuses.push_back(answers->substr(at, 12));
    EXPECT_EQ(statuses,
        (std::vector<std::string> { "HTTP/1.1 200", "HTTP/1.1 200", "HTTP/1.1 200", "HTTP/1.1 404" }))
        << *answers;
    EXPECT_NE(answers->find("Marl - 4 updates available"), std::string::npos)
        << "the state came after the call";
}

// Each case surrounds the server with clients that never finish a request, then times one ordinary
// call for the state. The call must get through while the others still hold on, not once their
// deadlines have passed.
TEST_F(Loopback, AnswersPromptlyWhileSlowClientsHoldConnections)
{
    struct Case {
        std::string_view name;
        std::size_t max_open;
        int clients;
        // The request each one starts, if any; it never sends all of it.
        std::string_view line;
        std::string_view extra;
        bool head_a_byte_at_a_time;
    };
    // The default limit on open connections, used by the cases that are not about the limit. The
    // one that is allows 16 and opens 40, so the ordinary call can be served only if the server
    // lets go of a silent connection early.
    std::size_t const open = marl::shell::LoopbackOptions {}.max_open_connections;
    auto const length = "Content-Type: application/json\r\nContent-Length: 100000\r\n";
    Case const cases[] = {
        { "silent connections", open, 300, "", "", false },
        { "more silent connections than may be open", 16, 40, "", "", false },
        { "heads sent a byte at a time", open, 64, "GET /index.html HTTP/1.1", "", true },
        { "bodies sent a byte at a time", open, 64, "POST /x HTTP/1.1", length, false },
        { "bodies to a command sent a byte at a time", open, 64, "POST /__marl/invoke/notify HTTP/1.1",
            length, false },
    };
    for (auto const& c : cases) {
        auto server = serve({ .port = 0, .token = TOKEN, .max_open_connections = c.max_open });
        ASSERT_TRUE(server);
        std::string request = c.line.empty() ? "" : head(c.line, c.extra, server->port());
        // Three kinds of client: a trickled head has nothing sent up front and is sent bytewise
        // from its first byte; a body's client sends its head at once below and then trickles the
        // 100000 bytes it declared; a silent one leaves both strings empty.
        std::string trickle = c.head_a_byte_at_a_time ? request
            : c.line.empty()                          ? ""
                                                      : std::string(100000, 'x');
        std::vector<std::unique_ptr<RawClient>> attackers;
        for (int i = 0; i < c.clients; ++i) {
            attackers.push_back(std::make_unique<RawClient>(server->port()));
            if (!c.head_a_byte_at_a_time && !request.empty())
                attackers.back()->send(request);
        }
        std::atomic<bool> done { false };
        std::thread trickling([&] {
            // Bounded: it ends with the honest call, or after a minute at most. A connection the
            // server has closed is left alone, and no send may hold up the others for long.
            std::vector<RawClient*> trickling_to;
            for (auto& attacker : attackers)
                trickling_to.push_back(attacker.get());
            // The last byte of the trickle is held back, so a head never becomes complete. An
            // empty trickle ends the loop at once, and 120 rounds of 500 ms make the minute.
            for (std::size_t i = 0; !done && i + 1 < trickle.size() && i < 120; ++i) {
                // A failed send drops that connection from the list. Once done is set the
                // predicate is true without sending, so a round under way ends quickly.
                std::erase_if(trickling_to,
                    [&](RawClient* attacker) { return done || !attacker->send(trickle.substr(i, 1), 1s); });
                std::this_thread::sleep_for(500ms);
            }
        });
        // Gives the slow clients time to connect and take their places before the ordinary call is
        // made.
        std::this_thread::sleep_for(1s);

        httplib::Client honest("127.0.0.1", server->port());
        honest.set_read_timeout(PATIENCE);
        auto started = std::chrono::steady_clock::now();
        auto state = honest.Get("/__marl/state", headers());
        auto took = std::chrono::steady_clock::now() - started;
        // The thread is stopped and joined before the first ASSERT after it, because an ASSERT
        // returns from the test, and destroying a thread that is still joinable terminates the
        // program.
        done = true;
        trickling.join();
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->status, 200) << c.name;
        // The slots would be held for the head's whole deadline (20 s).
        EXPECT_LT(took, 10s) << c.name;
    }
}

// The header has to be on answers made at very different points: files, redirects, commands,
// refusals, a request line that cannot be parsed, and the event stream, whose head goes out before
// any event.
TEST_F(Loopback, ForbidsFramingInEveryAnswer)
{
    auto const token = std::string("X-Marl-Token: ") + TOKEN + "\r\n";
    auto const close = std::string("Connection: close\r\n");
    struct Case {
        std::string_view name;
        std::string request;
    };
    Case const cases[] = {
        { "a file", head("GET /index.html HTTP/1.1", close) },
        { "a missing file", head("GET /none.js HTTP/1.1", close) },
        { "the entry address", head(std::string("GET /?token=") + TOKEN + " HTTP/1.1", close) },
        { "the state", head("GET /__marl/state HTTP/1.1", token + close) },
        { "a command",
            head("POST /__marl/invoke/" + operation("shell:app.version") + " HTTP/1.1",
                token + close + "Content-Length: 0\r\n") },
        { "a refusal", head("GET /__marl/state HTTP/1.1", close) },
        { "another host", "GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n" },
        { "a request line that does not parse", "NONSENSE\r\n\r\n" },
        { "the event stream", head("GET /__marl/events HTTP/1.1", token) },
    };
    for (auto const& c : cases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.send(c.request)) << c.name;
        // read_answer and not read_to_end, because the event stream stays open after its head.
        auto answer = client.read_answer();
        auto end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.name << ": " << answer;
        // The part searched keeps the CRLF of the last header line, so the header is found even
        // when it comes last. The CRLF in front of the name makes sure it starts a line.
        EXPECT_NE(answer.substr(0, end + 2).find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos)
            << c.name << ": " << answer;
        EXPECT_EQ(answer.find("Content-Security-Policy"), std::string::npos) << c.name;
    }
}

TEST_F(Loopback, DeliversABurstOfEventsToAReaderThatReads)
{
    // 16 MiB in lines of 100 bytes, twice the queue's size; the reader takes them as fast as it can.
    constexpr int LINES = 16 * 1024 * 1024 / 100;
    std::atomic<int> received { 0 };
    std::atomic<bool> ended { false };
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", m_server->port());
        client.set_read_timeout(PATIENCE);
        std::string pending;
        client.Get("/__marl/events", headers(), [&](char const* data, std::size_t length) {
            pending.append(data, length);
            std::size_t at = 0;
            // Chunks from the network do not follow the events' borders. Blocks that end in a
            // blank line are counted, and an unfinished tail stays in pending until the next chunk
            // completes it.
            for (std::size_t end; (end = pending.find("\n\n", at)) != std::string::npos; at = end + 2) {
                auto block = std::string_view(pending).substr(at, end - at);
                if (block.starts_with("event: op-log\n"))
                    ++received;
                else if (block.starts_with("event: op-end\n"))
                    ended = true;
            }
            pending.erase(0, at);
            return !ended;
        });
    });
    ASSERT_TRUE(wait_until([this] { return m_app->listener_count() == 1; }));
    std::string const line(100 - 2, 'x');
    // The sender may outrun the reader and fill the queue. It then has to be held back, not lose
    // events or the stream, or received would fall short of the 167772 lines.
    for (int i = 0; i < LINES; ++i)
        m_app->emit("op-log", R"({"opId":"1","stream":"stdout","line":")" + line + R"("})");
    // Sent last through the same stream, so once it arrives all the lines before it have arrived
    // too; it also ends the reader's request.
    m_app->emit("op-end", "null");
    reader.join();
    EXPECT_EQ(received, LINES);
    EXPECT_TRUE(ended);
}

// max_connections limits the requests in service, not the open connections. The test first shows
// that idle connections take no place, then fills both places with event streams, and finally
// checks that 40 more calls wait and are all answered once the streams end.
TEST_F(Loopback, ServesAtMostItsRequestsAtOnceAndQueuesTheRest)
{
    auto server = serve({ .port = 0, .token = TOKEN, .max_connections = 2 });
    ASSERT_TRUE(server);
    auto const port = server->port();

    // A burst of connections beyond the few the library asks for waits to be accepted.
    if (marl::shell::test::listen_queue_is_reported()) {
        // Where the system can report the length, failing to read it fails the test, so that the
        // check is not passed over unnoticed.
        if (auto length = marl::shell::test::listen_queue_length(port))
            EXPECT_GE(*length, 128);
        else
            ADD_FAILURE() << "the listen queue's length could not be read";
    }
    auto const token = std::string("X-Marl-Token: ") + TOKEN + "\r\n";
    auto const state = head("GET /__marl/state HTTP/1.1", token, port);

    // Kept-alive connections between their requests hold no place.
    std::vector<std::unique_ptr<RawClient>> idle;
    // One more connection than the two places: if a kept-alive connection held its place after its
    // answer, the third would get none.
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->send(state));
        ASSERT_TRUE(idle.back()->read_answer().starts_with("HTTP/1.1 200 ")) << i;
    }
    // The client can have its answer shortly before the server counts the request as finished, so
    // the count is waited for.
    ASSERT_TRUE(wait_until([&] { return server->requests_in_service() == 0; }));

    // Two open event streams hold both places.
    std::atomic<bool> release { false };
    std::vector<std::thread> streams;
    for (int i = 0; i < 2; ++i) {
        streams.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            // The receiver is called only when bytes arrive. After release is set, a stream
            // therefore ends with the next bytes the server sends, though this test emits no
            // event.
            client.Get("/__marl/events", headers(), [&](char const*, std::size_t) { return !release; });
        });
    }
    ASSERT_TRUE(wait_until([&] { return server->requests_in_service() == 2; }));

    // A burst of callers waits its turn, none turned away.
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 40; ++i) {
        waiting.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(waiting.back()->connected()) << i;
        ASSERT_TRUE(
            waiting.back()->send(head("GET /__marl/state HTTP/1.1", token + "Connection: close\r\n", port)));
    }
    // The connection is neither answered nor closed within half a second, so read_to_end gives
    // none: the call is waiting, not refused.
    EXPECT_EQ(waiting.front()->read_to_end(500ms), std::nullopt) << "answered past the limit";
    EXPECT_EQ(server->requests_in_service(), 2u);

    release = true;
    for (auto& stream : streams)
        stream.join();
    // Each of these requests asked for `Connection: close`, so its answer ends with the connection
    // and read_to_end returns it whole.
    for (auto& client : waiting) {
        auto answer = client->read_to_end();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 ")) << *answer;
    }
    EXPECT_TRUE(wait_until([&] { return server->requests_in_service() == 0; }));
}

// Automatic unpacking is turned off in both clients, since it could hide a compressed body from
// the comparisons. A file, a command, the state and the event stream are all asked for with the
// same Accept-Encoding.
TEST_F(Loopback, SendsEveryAnswerUncompressed)
{
    // The client would take any encoding, and must not be handed one.
    m_client->set_decompress(false);
    httplib::Headers accepting { { "Accept-Encoding", "br, gzip, deflate" } };
    auto version = invoke(operation("shell:app.version"), "{}", accepting);
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->has_header("Content-Encoding"));
    EXPECT_EQ(version->body, "\"9.8.7\"");

    auto state = m_client->Get("/__marl/state", headers(accepting));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->has_header("Content-Encoding"));
    EXPECT_EQ(state->body, m_app->state_json());

    auto page = m_client->Get("/index.html", accepting);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->body, "<!doctype html>");

    httplib::Client stream_client("127.0.0.1", m_server->port());
    stream_client.set_decompress(false);
    std::string received;
    // Stays unset until the stream's head has come. A head without the header then gives an empty
    // string, so the check below tells an uncompressed stream from one that never answered.
    std::optional<std::string> encoding;
    std::thread stream([&] {
        stream_client.Get(
            "/__marl/events", headers(accepting),
            [&](httplib::Response const& response) {
                encoding = response.get_header_value("Content-Encoding");
                return true;
            },
            [&](char const* data, std::size_t length) {
                received.append(data, length);
                // Reads on until a blank line follows the op-log event. Before the event has come,
                // the inner find gives npos, a search from there finds nothing, and reading goes
                // on.
                return received.find("\n\n", received.find("event: op-log")) == std::string::npos;
            });
    });
    ASSERT_TRUE(wait_until([&] { return m_app->listener_count() == 1; }));
    m_app->emit("op-log", R"({"opId":"1","stream":"stdout","line":"plain"})");
    stream.join();
    EXPECT_EQ(encoding, "");
    EXPECT_NE(
        received.find("event: op-log\ndata: {\"opId\":\"1\",\"stream\":\"stdout\",\"line\":\"plain\"}\n\n"),
        std::string::npos)
        << received;
}

TEST_F(Loopback, ChecksHostAndOrigin)
{
    // httplib adds its own Host line only when the request has none, so this one takes its place.
    // The token is right, and the call is still refused for its host.
    auto rebound = invoke("set_update_count", R"({"count":1})", { { "Host", "attacker.example:80" } });
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);

    // localhost is accepted as another name for the server, in Host and Origin alike, with the
    // server's port in both.
    auto localhost = invoke("set_update_count", R"({"count":1})",
        { { "Host", "localhost:" + std::to_string(m_server->port()) },
            { "Origin", "http://localhost:" + std::to_string(m_server->port()) } });
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->status, 200);

    auto foreign = invoke("set_update_count", R"({"count":7})", { { "Origin", "https://attacker.example" } });
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body, "Command set_update_count not allowed by ACL");
    // The count 7 is used by this call alone, so finding it in the tooltip would mean that the
    // refused call had run.
    EXPECT_EQ(m_app->state_json().find("7 updates"), std::string::npos) << "the call never ran";
}

TEST_F(Loopback, DeliversEventsToEveryStream)
{
    // Each stream has its own client and string, and reads until the second event's text appears.
    // The strings are looked at only after both threads are joined.
    auto listen = [this](std::string* received) {
        httplib::Client client("127.0.0.1", m_server->port());
        client.Get("/__marl/events", headers(), [received](char const* data, std::size_t length) {
            received->append(data, length);
            return received->find("second") == std::string::npos;
        });
    };
    std::string first, second;
    std::thread a(listen, &first), b(listen, &second);
    // Wait until both streams are open before sending.
    ASSERT_TRUE(wait_until([this] { return m_app->listener_count() == 2; }));
    m_app->emit("op-log", R"({"opId":"1","stream":"stdout","line":"first"})");
    m_app->emit("op-log", R"({"opId":"1","stream":"stdout","line":"second"})");
    a.join();
    b.join();
    for (auto const* received : { &first, &second }) {
        auto one = received->find(
            "event: op-log\ndata: {\"opId\":\"1\",\"stream\":\"stdout\",\"line\":\"first\"}\n\n");
        auto two = received->find(
            "event: op-log\ndata: {\"opId\":\"1\",\"stream\":\"stdout\",\"line\":\"second\"}");
        EXPECT_NE(one, std::string::npos) << *received;
        EXPECT_LT(one, two);
    }
}

// Posting to the dialog path sets what the shell's file dialog is to answer: a JSON string for a
// chosen path, null for a cancelled dialog. Each pick_installer here is preceded by one such post.
TEST_F(Loopback, DialogAnswersWhatWasQueued)
{
    auto queued = m_client->Post("/__marl/dialog", headers(), R"("/home/me/setup.msi")", "application/json");
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->status, 200);
    auto picked = invoke("pick_installer", "{}");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->body, R"("/home/me/setup.msi")");

    auto cancel = m_client->Post("/__marl/dialog", headers(), "null", "application/json");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(invoke("pick_installer", "{}")->body, "null");

    // 5 is valid JSON but neither a path nor null, so it is refused when it is queued, not when a
    // dialog would take it.
    auto bad = m_client->Post("/__marl/dialog", headers(), "5", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(Loopback, CapsTheBodyAndChecksItsText)
{
    // A body past 32 MiB is refused from its head (RefusesFromTheHeadAloneAndCloses).
    // A byte that is not UTF-8 never reaches a command, nor the record the state answers.
    for (auto const* body : { "{\"title\":\"\xFF\",\"body\":\"b\"}", "{\"title\":\"t\",\"\xC3\":1}" }) {
        // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the quote after it
        // does not complete. One stands in a value and the other in a key, so the whole text has
        // to be checked and not just the values a command reads.
        auto bad = invoke("notify", body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << body;
        EXPECT_EQ(bad->body, "The arguments are not valid UTF-8");
    }
    auto dialog = m_client->Post("/__marl/dialog", headers(), "\"/tmp/\xFF\"", "application/json");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->status, 400);

    // The state is the place where bad bytes would show up again, so it must still be valid UTF-8,
    // parse as JSON and hold no notification.
    auto state = m_client->Get("/__marl/state", headers());
    ASSERT_TRUE(state);
    EXPECT_TRUE(marl::is_valid_utf8(state->body)) << state->body;
    EXPECT_FALSE(marl::json::parse_value(state->body).is_error()) << state->body;
    EXPECT_NE(state->body.find(R"("notifications":[])"), std::string::npos) << state->body;
}

// Subscribes directly, without a connection, and takes nothing from the queue. The shell must
// close the queue, stop counting it as a listener and free what it held.
TEST_F(Loopback, DropsAStreamThatStopsReading)
{
    auto queue = m_app->subscribe();
    std::string line(1024, 'x');
    // Offers up to 64 MiB in events of about 1 KiB; the loop ends as soon as the queue is closed.
    for (int i = 0; i < 64 * 1024 && !queue->closed(); ++i)
        m_app->emit("op-log", "\"" + line + "\"");
    EXPECT_TRUE(queue->closed());
    EXPECT_EQ(m_app->listener_count(), 0u);
    EXPECT_EQ(queue->pop(std::chrono::milliseconds(0)), std::nullopt) << "its events are let go";
}

TEST(EventQueue, HoldsTheSenderBackWhileItsListenerReads)
{
    using marl::shell::EventQueue;
    using marl::shell::SentEvent;
    constexpr std::size_t MIB = 1024 * 1024;
    // The stall limit: how long a push may wait while the listener takes nothing before the queue
    // gives the listener up.
    EventQueue queue(2s);
    // Larger than the whole queue: it goes into an empty one, or it could never be sent.
    ASSERT_TRUE(queue.push({ "big", std::string(EventQueue::MAX_QUEUED_BYTES + MIB, 'b') }));
    std::vector<std::string> taken;
    std::thread listener([&] {
        // Far slower than the sender, but never stopping for as long as the stall limit.
        while (taken.size() < 21) {
            // With one event a round, the 21 events take at least 2.1 s, longer than the 2 s
            // limit. The limit must therefore start again whenever something is taken, and not run
            // over the whole burst.
            for (auto& event : queue.take(PATIENCE, 1))
                taken.push_back(event.name);
            std::this_thread::sleep_for(100ms);
        }
    });
    // A push that finds no room waits here until the listener has taken something. True means the
    // event was queued, and the order taken below shows that none was lost or overtaken.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(queue.push({ std::to_string(i), std::string(MIB, 'x') })) << i;
    listener.join();
    std::vector<std::string> expected { "big" };
    for (int i = 0; i < 20; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(taken, expected);
    EXPECT_FALSE(queue.closed());
}

TEST(EventQueue, GivesUpAListenerThatTakesNothing)
{
    using marl::shell::EventQueue;
    EventQueue queue(500ms);
    std::string const mib(1024 * 1024, 'x');
    int queued = 0;
    auto started = std::chrono::steady_clock::now();
    // Nothing takes from this queue, so the first push that finds no room waits out the 500 ms,
    // closes the queue and returns false. The bound of 64 only keeps the loop finite if that never
    // happens.
    while (queued < 64 && queue.push({ "op-log", mib }))
        ++queued;
    EXPECT_LT(queued, 64);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms) << "the listener was waited for";
    EXPECT_TRUE(queue.closed());
    EXPECT_EQ(queue.pop(0ms), std::nullopt) << "its events are let go";
}

TEST_F(Loopback, DisconnectsAClientThatStopsReading)
{
    // A client that opens the stream and then reads nothing more.
    httplib::Client client("127.0.0.1", m_server->port());
    std::atomic<bool> release { false };
    std::thread stalled([&] {
        // While the receiver sleeps, httplib reads nothing more from the socket. The socket's
        // buffers fill up first, then the server's queue for this stream, and only then does the
        // stall begin to count.
        client.Get("/__marl/events", headers(), [&](char const*, std::size_t) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        });
    });
    ASSERT_TRUE(wait_until([this] { return m_app->listener_count() == 1; }));
    std::string line(64 * 1024, 'x');
    // Up to 64 MiB in lines of 64 KiB, ending as soon as the shell has dropped the stream. An emit
    // may wait in here for the stalled queue.
    for (int i = 0; i < 1024 && m_app->listener_count() > 0; ++i)
        m_app->emit("op-log", "\"" + line + "\"");
    EXPECT_EQ(m_app->listener_count(), 0u);
    // Lets the receiver return false, which ends the client's request; without it the join would
    // never return.
    release = true;
    stalled.join();
}

TEST_F(Loopback, AnswersShellOperationsAndRecordsThem)
{
    struct Case {
        std::string_view name;
        std::string_view args;
        int status;
        std::string_view answer;
    };
    // The cases run in order on one shell and build on each other: is_maximized answers false
    // before the toggle and true after it, and hide comes last. A granted operation that fails
    // answers 422 with its reason, while one the page is not granted answers 403.
    Case const cases[] = {
        { "shell:window.is_maximized", "{}", 200, "false" },
        { "shell:window.toggle_maximize", "{}", 200, "null" },
        { "shell:window.is_maximized", "{}", 200, "true" },
        { "shell:window.minimize", "{}", 200, "null" },
        { "shell:window.start_dragging", "{}", 200, "null" },
        { "shell:window.start_resize_dragging", R"({"direction":"NorthEast"})", 200, "null" },
        { "shell:window.start_resize_dragging", R"({"direction":"Up"})", 422,
            "unknown resize direction `Up`" },
        { "shell:window.start_resize_dragging", "{}", 422,
            "invalid args `direction` for command `shell:window.start_resize_dragging`: command "
            "shell:window.start_resize_dragging missing required key direction" },
        { "shell:opener.open_url", R"({"url":"https://example.com/a b"})", 200, "null" },
        { "shell:opener.open_url", R"({"url":"file:///etc/passwd"})", 422,
            "not allowed to open file:///etc/passwd: only mailto:, tel:, http: and https: addresses are "
            "opened" },
        { "shell:app.version", "{}", 200, "\"9.8.7\"" },
        { "shell:updater.check", "{}", 422, "the updater is not available" },
        { "shell:window.set_title", R"({"title":"x"})", 403,
            "Command shell:window.set_title not allowed by ACL" },
        { "shell:window.hide", "{}", 200, "null" },
    };
    for (auto const& c : cases) {
        auto answer = invoke(operation(c.name), std::string(c.args));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.answer) << c.name;
    }
    auto state = m_client->Get("/__marl/state", headers());
    ASSERT_TRUE(state);
    // Only the https address was opened, with its space written as %20; the refused file address
    // left no trace.
    EXPECT_NE(state->body.find(R"("opened":["https://example.com/a%20b"])"), std::string::npos)
        << state->body;
    EXPECT_NE(
        state->body.find(R"("window":{"visible":false,"minimized":true,"maximized":true,"focused":false})"),
        std::string::npos)
        << state->body;
    // Hiding or minimizing the window is not closing it, so the run has no exit code yet.
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt);
}

// While the page has a stream open and has asked for the close-requested event, closing the window
// only sends that event and leaves the decision to the page. After unlisten, the same call
// destroys the window and ends the run with code 0.
TEST_F(Loopback, ClosingAsksAListeningPageElseEndsTheRun)
{
    std::string received;
    std::thread stream([&] {
        httplib::Client client("127.0.0.1", m_server->port());
        client.Get("/__marl/events", headers(), [&](char const* data, std::size_t length) {
            received.append(data, length);
            return received.find("close-requested") == std::string::npos;
        });
    });
    ASSERT_TRUE(wait_until([this] { return m_app->listener_count() == 1; }));
    ASSERT_EQ(invoke(operation("shell:event.listen"), R"({"event":"marl://close-requested"})")->status, 200);
    EXPECT_EQ(invoke(operation("shell:window.close"), "{}")->body, "null");
    stream.join();
    EXPECT_NE(received.find("event: marl://close-requested\ndata: null\n\n"), std::string::npos) << received;
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the page decides";

    ASSERT_EQ(
        invoke(operation("shell:event.unlisten"), R"({"event":"marl://close-requested"})")->status, 200);
    EXPECT_EQ(invoke(operation("shell:window.close"), "{}")->body, "null");
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(0)), 0) << "the window is destroyed";
    // The server goes on answering after the window is destroyed: operations on the window fail
    // with 422, and the state can still be read.
    auto gone = invoke(operation("shell:window.minimize"), "{}");
    EXPECT_EQ(gone->status, 422);
    EXPECT_EQ(gone->body, "the window is gone");
    auto state = m_client->Get("/__marl/state", headers());
    EXPECT_NE(state->body.find(R"("exitCode":0)"), std::string::npos) << state->body;
}

TEST_F(Loopback, RestartEndsTheRun)
{
    EXPECT_EQ(invoke(operation("shell:process.restart"), "{}")->body, "null");
    // The exit code is set by the time the call's answer has been read, so a wait of 0 ms already
    // finds it.
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(0)), 0);
}

TEST(ServeToken, IsTakenOutOfTheEnvironment)
{
    using marl::platform::environment_variable;
    marl::testing::ScopedVariable given("MARL_SERVE_TOKEN", TOKEN);
    // Taking the token also removes the variable, so that processes started later do not inherit
    // it.
    auto token = marl::shell::take_serve_token_from_environment();
    ASSERT_FALSE(token.is_error()) << token.error().message;
    EXPECT_EQ(token.value(), TOKEN);
    EXPECT_EQ(environment_variable("MARL_SERVE_TOKEN"), std::nullopt);

    // A token of 5 characters is refused with an error, and the variable is removed in that case
    // too.
    marl::testing::set_variable("MARL_SERVE_TOKEN", "short");
    auto refused = marl::shell::take_serve_token_from_environment();
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, "MARL_SERVE_TOKEN must be at least 32 characters long");
    EXPECT_EQ(environment_variable("MARL_SERVE_TOKEN"), std::nullopt);
}

TEST_F(Loopback, ExitIsAskedThroughTheShell)
{
    // Before an exit is asked for, the wait runs out and gives none. After exit(3) it gives the
    // code 3.
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(1)), std::nullopt);
    m_app->exit(3);
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(1)), 3);
}

}
