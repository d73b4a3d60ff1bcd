#pragma once

#include <support/LoopbackServer.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marl::http::test {

// What the server saw of one request.
struct ReceivedRequest {
    // The request target exactly as sent, and the path the server decoded from it.
    std::string target;
    std::string path;
    std::multimap<std::string, std::string> headers;
};

// The loopback test server with fixed routes, for the life of the object:
//   /ok                 200 "hello", text/plain; charset=utf-8
//   /status/{n}         status n, body "status body" (none for 204 and 304)
//   /chain/{n}          302 to /chain/{n-1}; /chain/0 answers 200 "end of chain"
//   /to?location=&status=  a redirect (302 unless status says otherwise) to the raw location
//   /echo               200 with the User-Agent and Authorization headers received
//   /big?n=             200 with n bytes and a Content-Length; /big-chunked?n= the same chunked
//   /stall-headers      answers only after 10 s
//   /stall-body         sends headers at once, then one byte a second, 100 in all
//   /types              two Content-Type headers, "Image/PNG" first; /no-type none, and no body
//   /bad-utf8           200 "a\xFFb"
class TestServer {
public:
    // Tls::Yes serves https with a self-signed certificate made for this run.
    using Tls = marl::test::LoopbackServer::Tls;

    explicit TestServer(Tls tls = Tls::No);
    ~TestServer();

    int port() const { return m_loopback.port(); }
    std::string origin() const { return m_loopback.origin(); }
    std::string url(std::string_view path) const { return origin() + std::string(path); }
    std::vector<ReceivedRequest> requests() const;

private:
    void add_routes();
    // Sleeps up to `duration`, cut short when the server stops; false when it was.
    bool pause(std::chrono::milliseconds duration) const;

    marl::test::LoopbackServer m_loopback;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
};

using marl::test::closed_port;

}
