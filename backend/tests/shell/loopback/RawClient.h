#pragma once

#include <support/WaitUntil.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace marl::shell::test {

using marl::testing::PATIENCE;

// A connection to 127.0.0.1 that writes HTTP by hand, for what no well-behaved client sends. Its
// socket is driven by a thread of its own, so one thread may send while another reads.
class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(RawClient const&) = delete;
    RawClient& operator=(RawClient const&) = delete;

    // Whether the connection was taken, into the server's listen queue at least.
    bool connected(std::chrono::milliseconds limit = PATIENCE);

    // False once the server has closed the connection or stopped taking bytes.
    bool send(std::string_view bytes, std::chrono::milliseconds limit = PATIENCE);

    // What the server sent until it closed the connection; none if it is still open after the
    // limit.
    std::optional<std::string> read_to_end(std::chrono::milliseconds limit = PATIENCE);

    // One answer whose body has a Content-Length, leaving the connection open.
    std::string read_answer();

private:
    struct Outcome {
        std::error_code error;
        std::size_t bytes { 0 };
    };
    using Done = std::function<void(Outcome)>;

    // Starts an operation on the socket's thread and waits for it; none after the limit, when the
    // socket's operations are cancelled.
    std::optional<Outcome> perform(std::function<void(Done)> start, std::chrono::milliseconds limit);
    // Up to one chunk of what the server sent: empty once it closed the connection, none at the
    // limit.
    std::optional<std::string> receive(std::chrono::milliseconds limit);

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket { m_io };
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::shared_future<Outcome> m_connect;
    std::thread m_thread;
};

}
