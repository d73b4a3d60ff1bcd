/*
 * Tests the HTTP client against a local server that records the requests it receives, so they
 * check both what the client answers and what it really sent. Failures come in three layers. get()
 * itself fails when the request can't be built or sent or a redirect is refused; a response can
 * carry a body error beside a good status; and a status of 400 or more becomes an error only
 * through error_for_status(). The helpers at the top turn the first two into test failures or
 * plain text.
 */
#include <http/Client.h>

#include "TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using marl::ErrorKind;
using marl::http::Client;
using marl::http::ClientOptions;
using marl::http::RequestOptions;
using marl::http::Response;
using marl::http::test::TestServer;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view USER_AGENT = "Marl/0.9.1";

// A caller that passes its own options replaces the default as a whole, so it has to name the user
// agent again if it wants one.
Client make_client(ClientOptions options = { .user_agent = std::string(USER_AGENT) })
{
    return MUST(Client::create(std::move(options)));
}

Response get_ok(Client const& client, std::string const& url, RequestOptions const& request = {})
{
    auto response = client.get(url, request);
    if (response.is_error())
        ADD_FAILURE() << url << ": " << response.error().message;
    return response.is_error() ? Response { .final_url = MUST(marl::url::Url::parse("http://failed/")) }
                               : response.release_value();
}

// Puts a body error in angle brackets, so one comparison can tell a body from a failure and show
// which it was.
std::string body_of(Response const& response)
{
    auto bytes = response.bytes();
    return bytes.is_error() ? "<" + bytes.error().message + ">" : std::string(*bytes);
}

}

TEST(HttpClient, AnswersStatusContentTypeFinalUrlAndBody)
{
    TestServer server;
    auto response = get_ok(make_client(), server.url("/ok"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(response.final_url.serialize(), server.url("/ok"));
    EXPECT_EQ(body_of(response), "hello");
    EXPECT_EQ(response.text().value(), "hello");
    EXPECT_FALSE(response.error_for_status().is_error());
}

TEST(HttpClient, SendsTheAddressAsTheUrlRulesSerializeIt)
{
    TestServer server;
    auto client = make_client();
    auto port = std::to_string(server.port());
    struct Case {
        // The target is the path and query as they arrived at the server.
        std::string url, target;
    };
    // curl must neither normalise the path again nor send the fragment.
    Case const cases[] = {
        { "http://127.0.0.1:" + port + "/a b/./c/../d|^?q=1 2'#frag", "/a%20b/d|^?q=1%202%27" },
        { "HTTP://127.0.0.1:" + port + "\\x\\..\\ok", "/ok" },
        { "http://127.0.0.1:" + port + "/%2e%2E/ok/%2F..", "/ok/%2F.." },
        { "http://127.0.0.1:" + port + "/caf\xC3\xA9?\xC3\xA9", "/caf%C3%A9?%C3%A9" },
    };
    // In the first case `./` goes away, `c/..` cancels out, spaces become %20, the quote is
    // encoded in the query, and `|` and `^` stay. Backslashes count as slashes, so `\x\..\ok`
    // becomes /ok. `%2e%2E` is read as `..`, but `%2F` is no separator, so `%2F..` stays an
    // ordinary segment.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = client.get(c.url);
        ASSERT_FALSE(response.is_error()) << response.error().message;
        // back() on an empty list would be undefined, so the test stops here if nothing arrived.
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().target, c.target);
    }
}

TEST(HttpClient, StatusErrorsNameTheCodeReasonAndAddress)
{
    TestServer server;
    auto client = make_client();
    struct Case {
        int status;
        std::string_view error; // "{}" stands for the address asked
    };
    // 400 to 499 count as client errors and 500 to 599 as server errors; 399 is still none. 499
    // and 599 have no standard reason, so a fixed text takes its place.
    constexpr Case cases[] = {
        { 404, "HTTP status client error (404 Not Found) for url ({})" },
        { 400, "HTTP status client error (400 Bad Request) for url ({})" },
        { 429, "HTTP status client error (429 Too Many Requests) for url ({})" },
        { 499, "HTTP status client error (499 <unknown status code>) for url ({})" },
        { 500, "HTTP status server error (500 Internal Server Error) for url ({})" },
        { 503, "HTTP status server error (503 Service Unavailable) for url ({})" },
        { 599, "HTTP status server error (599 <unknown status code>) for url ({})" },
        { 200, "" },
        { 204, "" },
        { 399, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        auto url = server.url("/status/" + std::to_string(c.status));
        auto response = get_ok(client, url);
        EXPECT_EQ(response.status, c.status);
        auto status_error = response.error_for_status();
        if (c.error.empty()) {
            EXPECT_FALSE(status_error.is_error());
            continue;
        }
        ASSERT_TRUE(status_error.is_error());
        // fmt checks format strings at compile time; this one comes from the table while the loop
        // runs, which is why it needs fmt::runtime.
        EXPECT_EQ(status_error.error().message, fmt::format(fmt::runtime(c.error), url));
        // A refused status still leaves the body readable.
        if (c.status != 204) {
            // A 204 never carries a body, so there is nothing to compare for it.
            EXPECT_EQ(body_of(response), "status body");
        }
    }

    // The address in the text is where the redirects ended.
    auto redirected = get_ok(client, server.url("/to?location=/status/404"));
    EXPECT_EQ(redirected.error_for_status().error().message,
        "HTTP status client error (404 Not Found) for url (" + server.url("/status/404") + ")");
}

TEST(HttpClient, FollowsRedirectsResolvingLocationsAsBrowsersDo)
{
    TestServer server;
    auto client = make_client();
    auto port = std::to_string(server.port());
    struct Case {
        std::string status, location;
    };
    // Locations are resolved against /to: `ok` replaces that last segment, `../ok` can't climb
    // above the root, and `//` keeps the scheme but names the host anew. All of them must end at
    // the same normalised address.
    Case const cases[] = {
        { "302", "/ok" },
        { "301", "ok" },
        { "303", "../ok" },
        { "307", "%5Cok" }, // a backslash, which special URLs read as a slash
        { "308", "//127.0.0.1:" + port + "/ok" },
        { "302", "http://127.0.0.1:" + port + "/ok" },
        { "302", "HTTP://127.0.0.1:" + port + "/./x/../ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status + " " + c.location);
        auto response = get_ok(client, server.url("/to?status=" + c.status + "&location=" + c.location));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.final_url.serialize(), server.url("/ok"));
        EXPECT_EQ(body_of(response), "hello");
    }
}

TEST(HttpClient, FollowsTenRedirectsButNotEleven)
{
    TestServer server;
    auto client = make_client();
    // /chain/10 counts down to /chain/0, which takes ten redirects and therefore eleven requests.
    auto ten = get_ok(client, server.url("/chain/10"));
    EXPECT_EQ(body_of(ten), "end of chain");
    EXPECT_EQ(ten.final_url.serialize(), server.url("/chain/0"));

    // Here /chain/11 down to /chain/1 are asked, again eleven requests, and the redirect that
    // /chain/1 answers is one too many. The error names the address that was refused, not the one
    // first asked.
    auto eleven = client.get(server.url("/chain/11"));
    ASSERT_TRUE(eleven.is_error());
    EXPECT_EQ(eleven.error().kind, ErrorKind::Generic);
    EXPECT_EQ(eleven.error().message, "error following redirect for url (" + server.url("/chain/0") + ")");
    // The refused eleventh target was never asked for.
    EXPECT_EQ(server.requests().size(), 11u + 11u);
    EXPECT_EQ(server.requests().back().path, "/chain/1");
}

TEST(HttpClient, RefusesRedirectsToSchemesOtherThanHttpAndHttps)
{
    TestServer server;
    auto client = make_client();
    struct Case {
        std::string_view location, refused;
    };
    // The refused address is reported in its normalised form: the scheme in lower case and, for
    // file addresses, without the host `localhost`.
    constexpr Case cases[] = {
        { "file:///etc/passwd", "file:///etc/passwd" },
        { "FILE://localhost/etc/passwd", "file:///etc/passwd" },
        { "ftp://127.0.0.1/x", "ftp://127.0.0.1/x" },
        { "gopher://127.0.0.1/x", "gopher://127.0.0.1/x" },
        { "data:text/plain,hi", "data:text/plain,hi" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.location);
        auto response = client.get(server.url("/to?location=" + std::string(c.location)));
        ASSERT_TRUE(response.is_error());
        EXPECT_EQ(response.error().message, fmt::format("error following redirect for url ({})", c.refused));
    }
    // Each request the server saw was for the redirect itself, so no target was asked for here.
    for (auto const& request : server.requests())
        EXPECT_EQ(request.path, "/to");
}

TEST(HttpClient, AnUnresolvableLocationLeavesTheRedirectAsTheAnswer)
{
    TestServer server;
    // The bracket opens an IPv6 address that never ends, so the location can't be parsed. The
    // client then hands back the 302 with its own body and address, and since 302 is below 400 it
    // isn't a status error.
    auto url = server.url("/to?location=http://[");
    auto response = get_ok(make_client(), url);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.final_url.serialize(), url);
    EXPECT_EQ(body_of(response), "redirect body");
    EXPECT_FALSE(response.error_for_status().is_error());
}

TEST(HttpClient, BuilderErrorsSendNothing)
{
    TestServer server;
    auto client = make_client();
    struct Case {
        std::string_view url, error;
    };
    // The first five can't be parsed as absolute addresses, so the message has none to name. The
    // last three parse well but have a scheme the client doesn't speak, and are named in the
    // error.
    constexpr Case cases[] = {
        { "", "builder error" },
        { "   ", "builder error" },
        { "not a url", "builder error" },
        { "127.0.0.1/ok", "builder error" },
        { "http://[::1/", "builder error" },
        { "ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)" },
        { "file:///etc/passwd", "builder error for url (file:///etc/passwd)" },
        { "mailto:someone@example.com", "builder error for url (mailto:someone@example.com)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = client.get(c.url);
        ASSERT_TRUE(response.is_error());
        // This kind sets a request that was never possible apart from one that failed on the way,
        // which is Io or Timeout.
        EXPECT_EQ(response.error().kind, ErrorKind::InvalidArgument);
        EXPECT_EQ(response.error().message, c.error);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, HeaderValuesThatCouldInjectHeadersAreRefusedUnsent)
{
    TestServer server;
    auto client = make_client();
    // Line breaks could end the header and start another; a lone \r, the NUL byte, \x01 and \x7F
    // are refused as well. The length 7 is given because a plain literal would end at the NUL and
    // test just `abc`.
    constexpr std::string_view tokens[] = {
        "abc\r\nX-Injected: 1",
        "abc\nX-Injected: 1",
        "abc\r",
        std::string_view("abc\0def", 7),
        "abc\x01",
        "abc\x7F",
    };
    for (auto token : tokens) {
        // PrintToString escapes the control characters, so the trace stays readable.
        SCOPED_TRACE(testing::PrintToString(std::string(token)));
        auto response = client.get(server.url("/echo"), { .bearer_token = std::string(token) });
        ASSERT_TRUE(response.is_error());
        EXPECT_EQ(response.error().kind, ErrorKind::InvalidArgument);
        EXPECT_EQ(response.error().message, "builder error");
    }
    EXPECT_TRUE(server.requests().empty());

    // The user agent is the same for all requests of a client, so it is checked once, when the
    // client is created; the token is checked on each get().
    auto bad_agent = Client::create({ .user_agent = "Marl\r\nX-Injected: 1" });
    ASSERT_TRUE(bad_agent.is_error());
    EXPECT_EQ(bad_agent.error().message, "builder error");

    // Tabs and bytes beyond ASCII are legal in a header value.
    auto tab = client.get(server.url("/echo"), { .bearer_token = "a\tb" });
    ASSERT_FALSE(tab.is_error());
    EXPECT_THAT(body_of(*tab), HasSubstr("authorization=Bearer a\tb\n"));
}

TEST(HttpClient, SendsTheUserAgentAndTheBearerTokenToTheOriginAskedOnly)
{
    TestServer server;
    TestServer other;
    auto client = make_client();
    RequestOptions with_token { .bearer_token = "s3cret-key" };

    // The echo also counts the Authorization headers, which would reveal a token sent twice.
    EXPECT_EQ(body_of(get_ok(client, server.url("/echo"))),
        "user-agent=Marl/0.9.1\nauthorization=<none>\nauthorization headers=0");
    EXPECT_EQ(body_of(get_ok(client, server.url("/echo"), with_token)),
        "user-agent=Marl/0.9.1\nauthorization=Bearer s3cret-key\nauthorization headers=1");
    // A redirect within the origin keeps the token; one to another port drops it.
    EXPECT_EQ(body_of(get_ok(client, server.url("/to?location=/echo"), with_token)),
        "user-agent=Marl/0.9.1\nauthorization=Bearer s3cret-key\nauthorization headers=1");
    EXPECT_EQ(body_of(get_ok(client, server.url("/to?location=" + other.url("/echo")), with_token)),
        "user-agent=Marl/0.9.1\nauthorization=<none>\nauthorization headers=0");
    // Nor does it come back on a redirect back to the first origin.
    auto round_trip = other.url("/to%3Flocation%3D" + server.url("/echo"));
    // The first server decodes %3F and %3D and redirects to the other server's /to?location=...,
    // which redirects back to /echo on the first. The token was dropped on the way out and must
    // stay dropped, although the last origin is the one first asked.
    EXPECT_EQ(body_of(get_ok(client, server.url("/to?location=" + round_trip), with_token)),
        "user-agent=Marl/0.9.1\nauthorization=<none>\nauthorization headers=0");
    for (auto const& request : other.requests())
        EXPECT_EQ(request.headers.count("Authorization"), 0u) << request.path;

    // Without a configured agent the echo shows an empty value, so no default name of the HTTP
    // library slips in.
    auto no_agent = MUST(Client::create({}));
    EXPECT_THAT(body_of(get_ok(no_agent, server.url("/echo"))), HasSubstr("user-agent=\n"));
}

TEST(HttpClient, TransportFailuresAreSendingErrorsWithoutTheToken)
{
    auto client = make_client();
    // Nothing listens on this port, so the connection is refused at once and the test needs no
    // time limit.
    auto url = "http://127.0.0.1:" + std::to_string(marl::http::test::closed_port()) + "/x";
    auto response = client.get(url, { .bearer_token = "s3cret-key" });
    ASSERT_TRUE(response.is_error());
    EXPECT_EQ(response.error().kind, ErrorKind::Io);
    EXPECT_EQ(response.error().message, "error sending request for url (" + url + ")");
    EXPECT_THAT(response.error().message, Not(HasSubstr("s3cret")));
}

TEST(HttpClient, TheTimeLimitCoversHeadersAndBody)
{
    TestServer server;
    // The stalls last far longer than either limit; the short one is for requests that only stall.
    auto client = make_client({ .user_agent = "Marl/0.9.1", .timeout = std::chrono::milliseconds(300) });
    auto patient = make_client({ .user_agent = "Marl/0.9.1", .timeout = std::chrono::seconds(10) });

    auto stalled = client.get(server.url("/stall-headers"));
    ASSERT_TRUE(stalled.is_error());
    // The message is the same as for a refused connection; the kind alone tells a timeout apart.
    EXPECT_EQ(stalled.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(
        stalled.error().message, "error sending request for url (" + server.url("/stall-headers") + ")");

    // The redirect and the request it leads to share one limit.
    auto redirected = client.get(server.url("/to?location=/stall-headers"));
    ASSERT_TRUE(redirected.is_error());
    EXPECT_EQ(redirected.error().kind, ErrorKind::Timeout);

    // Headers in time and a body too slow: the status is known, the body is not.
    auto slow_body = get_ok(patient, server.url("/stall-body"));
    EXPECT_EQ(slow_body.status, 200);
    // get() counts as successful here, with the failure kept in body_error beside the status. This
    // request runs until the limit of ten seconds, since the body never completes in time.
    ASSERT_TRUE(slow_body.body_error.has_value());
    EXPECT_EQ(slow_body.body_error->kind, ErrorKind::Timeout);
    EXPECT_EQ(body_of(slow_body), "<request or response body error>");
    EXPECT_EQ(slow_body.text().error().message, "request or response body error");
}

TEST(HttpClient, BodiesOverTheCapAreBodyErrors)
{
    TestServer server;
    auto client = make_client({ .user_agent = "Marl/0.9.1", .max_body_bytes = 1000 });
    struct Case {
        std::string_view path;
        bool fits;
    };
    // The cap is inclusive: 1000 bytes fit and 1001 don't. A chunked body announces no length, so
    // its size can be judged only by counting what arrives.
    constexpr Case cases[] = {
        { "/big?n=1000", true },
        { "/big?n=1001", false },
        { "/big-chunked?n=1000", true },
        { "/big-chunked?n=100000", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = get_ok(client, server.url(c.path));
        EXPECT_EQ(response.status, 200);
        if (c.fits) {
            EXPECT_EQ(body_of(response), std::string(1000, 'x'));
        } else {
            // Part of the body may have been received by then, but the caller gets the error and
            // not a shortened body.
            EXPECT_EQ(body_of(response), "<request or response body error>");
            EXPECT_EQ(response.body_error->kind, ErrorKind::Io);
        }
    }
}

TEST(HttpClient, ContentTypeIsTheFirstHeaderAsSent)
{
    TestServer server;
    auto client = make_client();
    // The value keeps the server's capitals, so code that compares content types has to ignore
    // case. A missing header is nullopt, not an empty string.
    EXPECT_EQ(get_ok(client, server.url("/types")).content_type, "Image/PNG");
    EXPECT_EQ(get_ok(client, server.url("/no-type")).content_type, std::nullopt);
}

TEST(HttpClient, TextReplacesInvalidUtf8)
{
    TestServer server;
    auto response = get_ok(make_client(), server.url("/bad-utf8"));
    // bytes() gives the body unchanged, while text() puts U+FFFD in place of the bad byte. The
    // literals are split because `b` is a hex digit and would otherwise become part of the escape
    // before it.
    EXPECT_EQ(body_of(response),
        "a\xFF"
        "b");
    EXPECT_EQ(response.text().value(),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(HttpClient, OneClientServesManyThreadsAtOnce)
{
    TestServer server;
    auto client = make_client();
    std::vector<std::thread> threads;
    // One counter for each thread, all made before the threads start: no two threads write the
    // same element and the vector never grows, so no lock is needed.
    std::vector<int> failures(8, 0);
    for (std::size_t t = 0; t < failures.size(); ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and must outlive the threads, which the joins below make sure of.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto response = client.get(server.url("/ok"));
                if (response.is_error() || response->status != 200 || response->body != "hello")
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after all joins, so the counts are final, and the assertion is made on the test's own
    // thread.
    EXPECT_THAT(failures, testing::Each(0));
}
