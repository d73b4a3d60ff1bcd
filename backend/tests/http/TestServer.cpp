/*
 * Serves canned answers over a loopback server and records each request before it is routed. The
 * constructor installs the routes and then starts the server; from there the handlers run on the
 * server's threads. They share two things with the test's thread: the request list, guarded by the
 * mutex, and the atomic stop flag. The slow routes wait through pause(), which watches that flag,
 * so destroying the object doesn't have to sit out their delays.
 */
#include "TestServer.h"

#include <chrono>
#include <thread>

namespace marl::http::test {

// The thread pool, the timeout and the routes are all set before start(), so no request can arrive
// while they are still changing.
TestServer::TestServer(Tls tls)
    : m_loopback(tls)
{
    // Kept-alive connections hold a server thread each; plenty of threads and a short idle time
    // keep the client's reused connections from starving new ones.
    m_loopback.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_loopback.server().set_keep_alive_timeout(1);
    add_routes();
    m_loopback.start();
}

TestServer::~TestServer()
{
    // Set before stop() so that handlers waiting in pause() wake at their next check, about 10 ms
    // later. In the other order /stall-headers could hold its thread for up to 10 s.
    m_stopping = true;
    m_loopback.stop();
}

std::vector<ReceivedRequest> TestServer::requests() const
{
    // The list is copied under the lock. A reference would let the caller read while a server
    // thread appends.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool TestServer::pause(std::chrono::milliseconds duration) const
{
    // The steady clock keeps the wait right even if the system time is changed meanwhile.
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked once more because the stop may have come during the last sleep.
    return !m_stopping;
}

void TestServer::add_routes()
{
    auto& server = m_loopback.server();
    // Recorded before the answer goes out, so a client that has its answer finds the request here.
    server.set_pre_routing_handler([this](httplib::Request const& request, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(
            { request.target, request.path, { request.headers.begin(), request.headers.end() } });
        // Unhandled passes the request on to the routes below; Handled would end it here. Requests
        // that match no route are recorded too.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/ok", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("hello", "text/plain; charset=utf-8");
    });
    server.Get(R"(/status/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        // These statuses have no body; sending one anyway would corrupt the kept-alive connection.
        if (response.status != 204 && response.status != 304)
            response.set_content("status body", "text/plain");
    });
    // Each hop counts down by one: /chain/2 leads to /chain/1 and then /chain/0, so following it
    // to the end takes three requests and two redirects.
    server.Get(R"(/chain/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        int left = std::stoi(request.matches[1]);
        if (left == 0) {
            response.set_content("end of chain", "text/plain");
            return;
        }
        response.status = 302;
        response.set_header("Location", "/chain/" + std::to_string(left - 1));
    });
    server.Get("/to", [](httplib::Request const& request, httplib::Response& response) {
        response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 302;
        // The location arrives decoded from the query, so a caller has to percent-encode
        // characters such as & in it.
        response.set_header("Location", request.get_param_value("location"));
        response.set_content("redirect body", "text/plain");
    });
    server.Get("/echo", [](httplib::Request const& request, httplib::Response& response) {
        std::string authorization
            = request.has_header("Authorization") ? request.get_header_value("Authorization") : "<none>";
        response.set_content("user-agent=" + request.get_header_value("User-Agent")
                + "\nauthorization=" + authorization + "\nauthorization headers="
                + std::to_string(request.get_header_value_count("Authorization")),
            "text/plain");
    });
    server.Get("/big", [](httplib::Request const& request, httplib::Response& response) {
        response.set_content(
            std::string(std::stoul(request.get_param_value("n")), 'x'), "application/octet-stream");
    });
    server.Get("/big-chunked", [](httplib::Request const& request, httplib::Response& response) {
        auto total = std::stoul(request.get_param_value("n"));
        response.set_chunked_content_provider(
            "application/octet-stream", [total](std::size_t offset, httplib::DataSink& sink) {
                // offset is the number of body bytes sent so far. For n=5000 the calls send 4096
                // bytes, then 904, and the third ends the body.
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                std::string chunk(std::min<std::size_t>(4096, total - offset), 'x');
                return sink.write(chunk.data(), chunk.size());
            });
    });
    server.Get("/stall-headers", [this](httplib::Request const&, httplib::Response& response) {
        pause(std::chrono::seconds(10));
        response.set_content("late", "text/plain");
    });
    server.Get("/stall-body", [this](httplib::Request const&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
                // The length is tested first, so the end doesn't cost another second. A stop ends
                // the body early through done(), as a shorter but complete answer.
                if (offset >= 100 || !pause(std::chrono::seconds(1))) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
    });
    // The headers and the body are filled directly because set_content would bring a content type
    // of its own.
    server.Get("/types", [](httplib::Request const&, httplib::Response& response) {
        response.headers.emplace("Content-Type", "Image/PNG");
        response.headers.emplace("Content-Type", "text/html");
        response.body = "not really an image";
    });
    server.Get("/no-type", [](httplib::Request const&, httplib::Response&) {});
    server.Get("/bad-utf8", [](httplib::Request const&, httplib::Response& response) {
        // The literal is split because b is a hex digit: written as one, "\xFFb" would be read as
        // a single escape.
        response.set_content("a\xFF"
                             "b",
            "text/plain");
    });
}

}
