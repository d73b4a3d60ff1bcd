#include <icons/IconClient.h>

#include "IconTestSupport.h"
#include "StandInServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace marl::icons {
namespace {

using test::image_reply;
using test::png_bytes;
using test::Reply;
using test::StandInServer;
using test::status_reply;

// A flag one thread raises and another waits for.
class Flag {
public:
    void raise()
    {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_raised_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_raised_changed.wait_for(lock, limit, [this] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_raised_changed;
    bool m_raised { false };
};

// Runs its action when it goes out of scope.
struct OnScopeEnd {
    std::function<void()> action;
    ~OnScopeEnd() { action(); }
};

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
    Flag ending;
    std::thread releaser;
    {
        runtime::Runtime runtime { 1, 1 };
        // Destroyed just before the run time, so it marks the moment the run time starts to end.
        OnScopeEnd mark_ending { [&] { ending.raise(); } };
        auto pending = test::start(runtime, fetch_image(client, address.release_value()));
        ASSERT_TRUE(server.wait_for("/held"));
        releaser = std::thread([&] {
            // Once the run time is ending, the answer is held well past the moment a run time that
            // did not wait for it would have ended.
            ending.wait(std::chrono::seconds(60));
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
    constexpr int CALLERS = 16;
    std::mutex mutex;
    std::condition_variable arrival;
    int arrived = 0;
    std::atomic<int> builds { 0 };
    std::atomic<bool> all_arrived_while_building { false };
    // The build holds until every caller has asked, so they all ask while it runs. A bound far
    // beyond a busy machine's delay lets callers that could never arrive (each one building, its
    // worker held) end the case rather than hang it.
    auto const bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    LazyIconClient lazy([&] {
        ++builds;
        std::unique_lock lock(mutex);
        if (arrival.wait_until(lock, bound, [&] { return arrived == CALLERS; }))
            all_arrived_while_building = true;
        return IconClient::build(icon_client_options());
    });
    auto ask = [&]() -> runtime::Task<std::shared_ptr<IconClient const>> {
        {
            std::lock_guard lock(mutex);
            ++arrived;
        }
        arrival.notify_all();
        co_return co_await lazy.get();
    };
    runtime::Runtime runtime { 4, 1 };
    std::vector<std::future<std::shared_ptr<IconClient const>>> callers;
    for (int i = 0; i < CALLERS; ++i)
        callers.push_back(test::start(runtime, ask()));
    std::vector<IconClient const*> clients;
    for (auto& caller : callers)
        clients.push_back(caller.get().get());
    EXPECT_TRUE(all_arrived_while_building);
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
