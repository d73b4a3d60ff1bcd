/*
 * Expects a client to refuse a self-signed certificate with an Io error naming the URL, and the
 * server to record no request, since the handshake fails first.
 */
#include <http/Client.h>

#include "TestServer.h"

#include <gtest/gtest.h>

TEST(HttpClient, VerifiesServerCertificates)
{
    using marl::http::test::TestServer;
    TestServer server(TestServer::Tls::Yes);
    auto client = MUST(marl::http::Client::create({ .user_agent = "Marl/0.9.1" }));
    auto response = client.get(server.url("/ok"));
    ASSERT_TRUE(response.is_error());
    EXPECT_EQ(response.error().kind, marl::ErrorKind::Io);
    EXPECT_EQ(response.error().message, "error sending request for url (" + server.url("/ok") + ")");
    EXPECT_TRUE(server.requests().empty());
}
