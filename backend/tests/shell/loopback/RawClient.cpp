/*
 * Offers blocking, time-limited calls over one loopback TCP socket that a background thread
 * drives. Sending and receiving first wait for the connect to finish, then hand an asio operation
 * to that thread through perform and sleep on a future its completion handler fulfils. The two
 * reading loops build on receive and share one deadline across its calls.
 */
#include "RawClient.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <array>
#include <memory>

namespace marl::shell::test {

RawClient::RawClient(std::uint16_t port)
    : m_work(asio::make_work_guard(m_io))
{
    // The connect is queued before the thread starts, so nothing else touches the socket yet.
    auto connected = std::make_shared<std::promise<Outcome>>();
    // Shared because every send and receive asks for the result again, and a plain future gives it
    // only once.
    m_connect = connected->get_future().share();
    asio::ip::tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    m_socket.async_connect(server, [connected](std::error_code error) { connected->set_value({ error }); });
    m_thread = std::thread([this] { m_io.run(); });
}

RawClient::~RawClient()
{
    // Closing on the socket's own thread avoids racing its handlers and aborts a pending connect.
    // Only with the work guard gone can run() return and the join finish.
    asio::post(m_io, [this] {
        std::error_code ignored;
        m_socket.close(ignored);
    });
    m_work.reset();
    m_thread.join();
}

std::optional<RawClient::Outcome> RawClient::perform(
    std::function<void(Done)> start, std::chrono::milliseconds limit)
{
    // std::function needs copyable callables and a promise is not, hence the shared pointer.
    auto finished = std::make_shared<std::promise<Outcome>>();
    auto outcome = finished->get_future();
    asio::post(m_io, [start = std::move(start), finished] {
        start([finished](Outcome result) { finished->set_value(result); });
    });
    if (outcome.wait_for(limit) == std::future_status::ready)
        return outcome.get();
    // The operation still refers to the caller's buffers: it must end before they go.
    asio::post(m_io, [this] {
        std::error_code ignored;
        m_socket.cancel(ignored);
    });
    outcome.wait();
    return std::nullopt;
}

bool RawClient::connected(std::chrono::milliseconds limit)
{
    return m_connect.wait_for(limit) == std::future_status::ready && !m_connect.get().error;
}

bool RawClient::send(std::string_view bytes, std::chrono::milliseconds limit)
{
    // The limit applies to the connect and to the write separately.
    if (!connected(limit))
        return false;
    auto sent = perform(
        [this, bytes](Done done) {
            asio::async_write(m_socket, asio::buffer(bytes.data(), bytes.size()),
                [done](std::error_code error, std::size_t count) {
                    done({ error, count });
                });
        },
        limit);
    return sent && !sent->error;
}

std::optional<std::string> RawClient::receive(std::chrono::milliseconds limit)
{
    if (!connected(limit))
        return std::string();
    std::array<char, 4096> chunk {};
    auto received = perform(
        [this, &chunk](Done done) {
            m_socket.async_read_some(asio::buffer(chunk), [done](std::error_code error, std::size_t count) {
                done({ error, count });
            });
        },
        limit);
    if (!received)
        return std::nullopt;
    // The end of the stream, or a connection the server reset, both end what it sends.
    if (received->error)
        return std::string();
    return std::string(chunk.data(), received->bytes);
}

std::optional<std::string> RawClient::read_to_end(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast rounds down, so 0.9 ms left counts as none.
        if (left.count() <= 0)
            return std::nullopt;
        auto chunk = receive(left);
        if (!chunk)
            return std::nullopt;
        if (chunk->empty())
            return received;
        received += *chunk;
    }
}

std::string RawClient::read_answer()
{
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (true) {
        auto end = received.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto at = received.find("Content-Length: ");
            // The header name and its space take 16 characters, and stoul stops at the line's end.
            // With the blank line found at 40 and a length of 5, the answer is complete at 49
            // bytes. Without the header the length is 0.
            auto length = at < end ? std::stoul(received.substr(at + 16)) : 0;
            if (received.size() >= end + 4 + length)
                return received;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Here a timeout gives back the partial answer.
        if (left.count() <= 0)
            return received;
        auto chunk = receive(left);
        if (!chunk || chunk->empty())
            return received;
        received += *chunk;
    }
}

}
