#include <commands/Dispatcher.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>
#include <shell/loopback/LoopbackServer.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using marl::shell::HeadlessShell;
using marl::shell::LoopbackServer;

constexpr char const* TOKEN = "0123456789abcdef0123456789abcdef";

class Loopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto files = [](std::string const& path) -> std::optional<marl::shell::ServedFile> {
            if (path == "/index.html")
                return marl::shell::ServedFile { "text/html", "<!doctype html>" };
            return std::nullopt;
        };
        auto server = LoopbackServer::create(
            { 0, TOKEN }, m_app,
            [this](marl::commands::Call& call) { return marl::commands::dispatch_command(m_runtime, call); },
            marl::commands::is_command, files);
        ASSERT_FALSE(server.is_error()) << server.error().message;
        m_server = server.release_value();
        m_server->start();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(m_server->port()); }

    httplib::Headers headers(httplib::Headers extra = {}) const
    {
        extra.emplace("X-Marl-Token", TOKEN);
        return extra;
    }

    httplib::Result invoke(std::string const& name, std::string const& body, httplib::Headers extra = {})
    {
        return m_client->Post(
            ("/__marl/invoke/" + name).c_str(), headers(std::move(extra)), body, "application/json");
    }

    marl::runtime::Runtime m_runtime { 2, 1 };
    std::shared_ptr<HeadlessShell> m_app = std::make_shared<HeadlessShell>();
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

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

    auto bytes = m_client->Post("/__marl/invoke/notify", headers(), "raw", "application/octet-stream");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 422);
    EXPECT_EQ(bytes->body,
        "invalid args `title` for command `notify`: command notify expected a value for key title "
        "but the IPC call used a bytes payload");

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

    auto wrong
        = m_client->Get("/__marl/state", { { "X-Marl-Token", std::string(TOKEN).replace(0, 1, "f") } });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    // Nothing ran.
    EXPECT_NE(m_app->state_json().find(R"("tooltip":"Marl")"), std::string::npos);
}

TEST_F(Loopback, HandsTheTokenOverAsACookie)
{
    auto handover = m_client->Get((std::string("/?token=") + TOKEN).c_str());
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->status, 303);
    EXPECT_EQ(handover->get_header_value("Location"), "/");
    auto cookie = handover->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie, std::string("marl-token=") + TOKEN + "; Path=/; HttpOnly; SameSite=Strict");

    auto page = m_client->Get("/index.html", { { "Cookie", std::string("other=1; marl-token=") + TOKEN } });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>");

    auto bad = m_client->Get("/?token=nope");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);
}

TEST_F(Loopback, ChecksHostAndOrigin)
{
    auto rebound = invoke("set_update_count", R"({"count":1})", { { "Host", "attacker.example:80" } });
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);

    auto localhost = invoke("set_update_count", R"({"count":1})",
        { { "Host", "localhost:" + std::to_string(m_server->port()) },
            { "Origin", "http://localhost:" + std::to_string(m_server->port()) } });
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->status, 200);

    auto foreign = invoke("set_update_count", R"({"count":7})", { { "Origin", "https://attacker.example" } });
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body, "Command set_update_count not allowed by ACL");
    EXPECT_EQ(m_app->state_json().find("7 updates"), std::string::npos) << "the call never ran";
}

TEST_F(Loopback, DeliversEventsToEveryStream)
{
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
    for (int i = 0; i < 500 && m_app->listener_count() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_app->listener_count(), 2u);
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

    auto bad = m_client->Post("/__marl/dialog", headers(), "5", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(Loopback, ExitIsAskedThroughTheShell)
{
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(1)), std::nullopt);
    m_app->exit(3);
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(1)), 3);
}

}
