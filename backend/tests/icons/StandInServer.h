#pragma once

#include <support/LoopbackServer.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace marl::icons::test {

// One scripted answer.
struct Reply {
    int status { 200 };
    // Sent exactly as given; empty sends no Content-Type header.
    std::string content_type {};
    std::string body {};
    std::vector<std::pair<std::string, std::string>> headers {};
    // Waits until the target is released (or the server stops) before answering.
    bool held { false };
    // Sends the body one byte at a time with this pause before each byte.
    std::chrono::milliseconds drip { 0 };
};

Reply image_reply(std::size_t bytes, std::string content_type = "image/png");
Reply status_reply(int status, std::string body = "not here");
Reply redirect_reply(std::string location, int status = 302);
Reply page_reply(std::string html);

// PNG-signed bytes of the given length, so the cache names them image/png.
std::string png_bytes(std::size_t length, char fill = 'p');

using marl::test::closed_port;

// What the server saw of one request.
struct LoggedRequest {
    // The request target exactly as sent: path and query.
    std::string target;
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::chrono::steady_clock::time_point at;

    bool has_header(std::string_view name) const { return headers.count(std::string(name)) > 0; }
    std::string header(std::string_view name) const;
};

// The loopback test server playing the artwork service, the image server, the favicon
// service and homepages from a script: each target answers its replies in turn, the last one
// again and again; targets without a script answer 404. Every request is logged with its headers.
class StandInServer {
public:
    StandInServer();
    ~StandInServer();

    std::string origin() const { return m_loopback.origin(); }
    std::string url(std::string_view target) const { return origin() + std::string(target); }

    void script(std::string target, std::vector<Reply> replies);
    // Forgets the scripts, the log and what was released.
    void reset();
    void answer(std::string target, Reply reply);

    std::vector<LoggedRequest> requests() const;
    std::vector<std::string> targets() const;
    std::size_t count(std::string_view target) const;

    // Lets the held replies of the target go, now and from now on.
    void release(std::string_view target);
    // Waits until the target has been asked `times` times; false on time-out.
    bool wait_for(std::string_view target, std::size_t times = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // The most requests that were being answered at one moment.
    std::size_t max_in_flight() const;

private:
    Reply next_reply(std::string const& target);
    void hold(std::string const& target);

    marl::test::LoopbackServer m_loopback;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping { false };
    std::map<std::string, std::vector<Reply>> m_scripts;
    std::map<std::string, std::size_t> m_served;
    std::set<std::string> m_released;
    std::vector<LoggedRequest> m_requests;
    std::size_t m_in_flight { 0 };
    std::size_t m_max_in_flight { 0 };
};

}
