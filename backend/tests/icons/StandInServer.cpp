/*
 * Plays scripted HTTP replies on the loopback and records the requests it gets, so that a test can
 * check what was asked and when. A request first meets the pre-routing handler, which logs it and
 * counts it as in flight; the GET handler then picks the reply, waits if it is held, and fills in
 * the response. Server threads and the test's thread share scripts, log and counters under one
 * mutex, and one condition variable wakes waiters for new requests, releases and the stop.
 */
#include "StandInServer.h"

#include <algorithm>

namespace marl::icons::test {

Reply image_reply(std::size_t bytes, std::string content_type)
{
    return Reply { .status = 200, .content_type = std::move(content_type), .body = png_bytes(bytes) };
}

Reply status_reply(int status, std::string body)
{
    return Reply { .status = status, .content_type = "text/plain", .body = std::move(body) };
}

Reply redirect_reply(std::string location, int status)
{
    return Reply { .status = status,
        .content_type = "text/plain",
        .body = "moved",
        .headers = { { "Location", std::move(location) } } };
}

Reply page_reply(std::string html)
{
    return Reply { .status = 200, .content_type = "text/html; charset=utf-8", .body = std::move(html) };
}

std::string png_bytes(std::size_t length, char fill)
{
    // Only the first four bytes are signed, the rest is fill; a length below four cuts the
    // signature short, so 2 gives 0x89 and 'P'.
    std::string bytes(length, fill);
    std::string_view signature = "\x89PNG";
    for (std::size_t i = 0; i < signature.size() && i < length; ++i)
        bytes[i] = signature[i];
    return bytes;
}

std::string LoggedRequest::header(std::string_view name) const
{
    // Found whatever the case of the name, since the map compares without case. A missing header
    // and an empty one both give an empty string; has_header() tells them apart.
    auto found = headers.find(std::string(name));
    return found == headers.end() ? std::string() : found->second;
}

StandInServer::StandInServer()
{
    auto* const server = &m_loopback.server();
    // Held replies and kept-alive connections each hold a server thread.
    server->new_task_queue = [] { return new httplib::ThreadPool(48); };
    server->set_keep_alive_timeout(1);
    // One request per connection: no idle connection holds up the server's stop.
    server->set_keep_alive_max_count(1);
    server->set_pre_routing_handler([this](httplib::Request const& request, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        // The headers are copied because the log outlives the request.
        m_requests.push_back({ request.target, { request.headers.begin(), request.headers.end() },
            std::chrono::steady_clock::now() });
        m_max_in_flight = std::max(m_max_in_flight, ++m_in_flight);
        m_changed.notify_all();
        // Unhandled passes the request on to the GET route below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
        auto reply = next_reply(request.target);
        // The mutex is not held here: hold() takes it itself.
        if (reply.held)
            hold(request.target);
        response.status = reply.status;
        for (auto& [name, value] : reply.headers)
            response.headers.emplace(name, value);
        if (!reply.content_type.empty())
            response.headers.emplace("Content-Type", reply.content_type);
        if (reply.drip.count() == 0) {
            response.body = std::move(reply.body);
        } else {
            // The provider runs after this handler has returned, so it shares ownership of the
            // body instead of pointing into the local reply.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            auto drip = reply.drip;
            response.set_content_provider(body->size(),
                reply.content_type.empty() ? "application/octet-stream" : reply.content_type,
                [this, body, drip](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    {
                        std::unique_lock lock(m_mutex);
                        // A wait instead of a sleep, so that the stop cuts the pause short;
                        // returning false then ends the transfer. Other notifications leave the
                        // predicate false and the pause goes on.
                        if (m_changed.wait_for(lock, drip, [this] { return m_stopping; }))
                            return false;
                    }
                    return sink.write(body->data() + offset, 1);
                });
        }
        std::lock_guard lock(m_mutex);
        --m_in_flight;
    });
    m_loopback.start();
}

StandInServer::~StandInServer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the server is stopped: a handler waiting for a release that never comes would
        // otherwise keep its thread.
        m_stopping = true;
        m_changed.notify_all();
    }
    m_loopback.stop();
}

void StandInServer::script(std::string target, std::vector<Reply> replies)
{
    std::lock_guard lock(m_mutex);
    m_scripts[std::move(target)] = std::move(replies);
}

void StandInServer::reset()
{
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
    m_served.clear();
    m_released.clear();
    m_requests.clear();
    // Requests still being answered count towards the new peak, so it does not start from zero.
    m_max_in_flight = m_in_flight;
}

void StandInServer::answer(std::string target, Reply reply)
{
    // A script of one reply answers every request alike, because the last reply repeats.
    script(std::move(target), { std::move(reply) });
}

Reply StandInServer::next_reply(std::string const& target)
{
    std::lock_guard lock(m_mutex);
    auto script = m_scripts.find(target);
    if (script == m_scripts.end() || script->second.empty())
        return status_reply(404, "no script for " + target);
    auto& served = m_served[target];
    auto const& replies = script->second;
    // The count runs on past the end and the index is clamped: two replies are served as 0, 1, 1,
    // 1. The check for an empty script above keeps size() - 1 from wrapping round.
    return replies[std::min(served++, replies.size() - 1)];
}

void StandInServer::hold(std::string const& target)
{
    std::unique_lock lock(m_mutex);
    // A target released beforehand passes without waiting.
    m_changed.wait(lock, [&] { return m_stopping || m_released.count(target) > 0; });
}

std::vector<LoggedRequest> StandInServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> StandInServer::targets() const
{
    std::vector<std::string> targets;
    // No lock is taken here: requests() locks the mutex, which must not be locked twice by one
    // thread, and answers a copy.
    for (auto const& request : requests())
        targets.push_back(request.target);
    return targets;
}

std::size_t StandInServer::count(std::string_view target) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto const& request : m_requests)
        n += request.target == target;
    return n;
}

void StandInServer::release(std::string_view target)
{
    std::lock_guard lock(m_mutex);
    m_released.insert(std::string(target));
    m_changed.notify_all();
}

bool StandInServer::wait_for(
    std::string_view target, std::size_t times, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The whole log is counted, so requests made before the call count too. The predicate runs
    // with the mutex held and therefore cannot call count().
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (auto const& request : m_requests)
            n += request.target == target;
        return n >= times;
    });
}

std::size_t StandInServer::max_in_flight() const
{
    std::lock_guard lock(m_mutex);
    return m_max_in_flight;
}

}
