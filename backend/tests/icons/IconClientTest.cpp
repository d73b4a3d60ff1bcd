#include <icons/IconClient.h>

#include "IconTestSupport.h"
#include "StandInServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace marl::icons {
namespace {

using test::image_reply;
using test::png_bytes;
using test::Reply;
using test::StandInServer;
using test::status_reply;

TEST(IconClientOptions, BrowserAgentEightSecondsTenRedirects)
{
    auto options = icon_client_options();
    EXPECT_EQ(options.user_agent,
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 "
        "Safari/537.36");
    EXPECT_EQ(options.user_agent.size(), 107u);
    EXPECT_EQ(options.timeout, std::chrono::milliseconds(8000));
    EXPECT_EQ(options.max_redirects, 10);
    EXPECT_EQ(options.max_body_bytes, 16u * 1024 * 1024);
}

TEST(IconClientBuild, FallsBackToTheLibraryDefaults)
{
    auto options = icon_client_options();
    options.user_agent = "bad\r\nagent";
    auto client = IconClient::build(options);
    ASSERT_TRUE(client->options());
    EXPECT_EQ(client->options()->user_agent, "");
    EXPECT_FALSE(client->options()->timeout);
    EXPECT_EQ(client->options()->max_body_bytes, ICON_BODY_LIMIT);
}

class FetchImage : public ::testing::Test {
protected:
    std::optional<std::string> fetch(std::string address, std::shared_ptr<IconClient const> with = nullptr)
    {
        auto parsed = url::Url::parse(address);
        EXPECT_FALSE(parsed.is_error()) << address;
        return test::run(runtime, fetch_image(with ? with : client, parsed.release_value()));
    }

    StandInServer server;
    runtime::Runtime runtime { 2, 1 };
    std::shared_ptr<IconClient const> client = IconClient::build(icon_client_options());
};

TEST_F(FetchImage, TakesSuccessfulBodiesOfAHundredBytesOrMore)
{
    struct Case {
        std::string_view name;
        Reply reply;
        bool taken;
    };
    std::vector<Case> const cases {
        { "99 bytes", image_reply(99), false },
        { "100 bytes", image_reply(100), true },
        { "120 bytes", image_reply(120), true },
        { "no content type", Reply { .body = png_bytes(200) }, true },
        { "a page is bytes too", Reply { .content_type = "text/html", .body = png_bytes(200) }, true },
        { "204", Reply { .status = 204 }, false },
        { "404 with a long body", status_reply(404, png_bytes(5000)), false },
        { "500 with a long body", status_reply(500, png_bytes(5000)), false },
        { "299", Reply { .status = 299, .body = png_bytes(200) }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/image", c.reply);
        auto image = fetch(server.url("/image"));
        EXPECT_EQ(image.has_value(), c.taken);
        if (image && c.taken) {
            EXPECT_EQ(*image, c.reply.body);
        }
    }
    auto const requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (auto const& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), ICON_USER_AGENT);
        EXPECT_FALSE(request.has_header("Authorization"));
    }
}

TEST_F(FetchImage, FollowsUpToTenRedirects)
{
    for (int i = 1; i <= 11; ++i)
        server.answer("/hop/" + std::to_string(i), test::redirect_reply("/hop/" + std::to_string(i - 1)));
    server.answer("/hop/0", image_reply(128));
    EXPECT_EQ(fetch(server.url("/hop/10")), png_bytes(128));
    EXPECT_FALSE(fetch(server.url("/hop/11")));
}

TEST_F(FetchImage, RefusesWhatCannotBeAnImage)
{
    // No host, no web scheme, nothing listening.
    EXPECT_FALSE(fetch("file:///etc/hostname"));
    EXPECT_FALSE(fetch("ftp://127.0.0.1/x.png"));
    EXPECT_FALSE(fetch("http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x.png"));
    // Beyond the body cap.
    server.answer("/huge", image_reply(ICON_BODY_LIMIT + 1));
    EXPECT_FALSE(fetch(server.url("/huge")));
    EXPECT_TRUE(server.targets() == std::vector<std::string> { "/huge" });
}

TEST_F(FetchImage, ABodyTooSlowInAllFails)
{
    auto options = icon_client_options();
    options.timeout = std::chrono::seconds(10);
    auto limited = IconClient::build(options);
    // All 100 bytes would take 100 seconds; the same client fetches a quick image well in time.
    server.answer("/slow",
        Reply { .content_type = "image/png", .body = png_bytes(100), .drip = std::chrono::seconds(1) });
    server.answer("/fast", image_reply(100));
    EXPECT_FALSE(fetch(server.url("/slow"), limited));
    EXPECT_EQ(fetch(server.url("/fast"), limited), png_bytes(100));
}

TEST(IconClientTeardown, ARunTimeEndsOnlyAfterItsRequestsHaveAnswered)
{
    // The request threads post their answers into the lookup's run time: a run time that ended
    // while a request was still on the network would be posted into after its destruction.
    StandInServer server;
    auto held = image_reply(128);
    held.held = true;
    server.answer("/held", held);
    auto address = url::Url::parse(server.url("/held"));
    ASSERT_FALSE(address.is_error());
    auto client = IconClient::build(icon_client_options());

    std::atomic<bool> released { false };
    std::thread releaser;
    {
        runtime::Runtime runtime { 1, 1 };
        auto pending = test::start(runtime, fetch_image(client, address.release_value()));
        ASSERT_TRUE(server.wait_for("/held"));
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            released = true;
            server.release("/held");
        });
    }
    EXPECT_TRUE(released) << "the run time ended while its request was still waiting for an answer";
    releaser.join();
}

TEST(LazyIconClient, ConcurrentFirstCallersShareOneBuild)
{
    std::atomic<int> builds { 0 };
    LazyIconClient lazy([&] {
        ++builds;
        // Long enough that every caller arrives while the build runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return IconClient::build(icon_client_options());
    });
    runtime::Runtime runtime { 4, 1 };
    std::vector<std::future<std::shared_ptr<IconClient const>>> callers;
    for (int i = 0; i < 16; ++i)
        callers.push_back(test::start(runtime, lazy.get()));
    std::vector<IconClient const*> clients;
    for (auto& caller : callers)
        clients.push_back(caller.get().get());
    EXPECT_EQ(builds, 1);
    for (auto const* client : clients)
        EXPECT_EQ(client, clients.front());
    EXPECT_EQ(test::run(runtime, lazy.get()).get(), clients.front());
    EXPECT_EQ(builds, 1);
}

TEST(LazyIconClient, TheProgramsClientIsBuiltWithTheIconOptions)
{
    runtime::Runtime runtime { 1, 1 };
    auto first = test::run(runtime, icon_http_client());
    auto second = test::run(runtime, icon_http_client());
    EXPECT_EQ(first, second);
    ASSERT_TRUE(first->options());
    EXPECT_EQ(first->options()->user_agent, ICON_USER_AGENT);
    EXPECT_EQ(first->options()->timeout, ICON_REQUEST_TIMEOUT);
}

}
}
