#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace marl::shell {

// Answers one request of a connection: `pending` begins with the request's whole head and may
// hold more of what the client sent; the bytes the request used are taken out of it. True while
// the connection stays open for its next request.
using ServeFunction = std::function<bool(std::intptr_t socket, std::string& pending)>;

struct ConnectionLimits {
    // Requests served at once, each on a thread of its own.
    std::size_t serving { 64 };
    // Connections open at once; past it, the one that has waited longest for its next request
    // is closed.
    std::size_t open { 512 };
    // How long a connection may take to send a request's head, from its opening or its last
    // answer.
    std::chrono::milliseconds head_timeout { std::chrono::seconds(20) };
};

// Size limit of one request's line and headers together.
constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;

// Whether `bytes` begins with a whole request head: the request line and the header lines up to
// the first empty one.
bool holds_whole_head(std::string_view bytes);

// Takes the connections of a listening socket and reads each request's head on one thread of its
// own, so that a slow or idle client holds no serving thread; a head that is not whole by its
// deadline, or grows past MAX_HEAD_BYTES, ends its connection. Whole heads are served in the
// order they came, by at most `serving` threads; a connection's requests are served one after
// the other, each from where the last one ended.
class ConnectionPool {
public:
    // Takes over the listening socket, which must already listen.
    ConnectionPool(std::intptr_t listening_socket, ConnectionLimits limits, ServeFunction serve);
    ~ConnectionPool();
    ConnectionPool(ConnectionPool const&) = delete;
    ConnectionPool& operator=(ConnectionPool const&) = delete;

    // False when the listening socket could not be taken over.
    bool listening() const;
    void start();
    // Waits for the requests being served, then closes every connection and the listening socket.
    void stop();

    // The requests being served now.
    std::size_t serving() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
