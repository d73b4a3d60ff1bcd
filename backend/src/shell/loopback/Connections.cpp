#include <shell/loopback/Connections.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace marl::shell {

namespace {

using Clock = std::chrono::steady_clock;

// How often heads past their deadline are looked for.
constexpr auto SWEEP_INTERVAL = std::chrono::milliseconds(100);
// How long to wait before accepting again when the system would give no more sockets.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
constexpr std::size_t READ_CHUNK = 16 * 1024;

struct Connection {
    explicit Connection(asio::ip::tcp::socket taken)
        : socket(std::move(taken))
    {
    }

    asio::ip::tcp::socket socket;
    std::string pending;
    std::array<char, READ_CHUNK> chunk {};
    // Since when it waits for its next request: the one that waited longest goes first, and its
    // head must be whole within the pool's head timeout of it.
    Clock::time_point waiting_since;
    // Handed to the serving threads, queued or served: no deadline runs, and it is not closed
    // to make room.
    bool busy { false };
    bool closed { false };
};

using ConnectionPtr = std::shared_ptr<Connection>;

}

bool holds_whole_head(std::string_view bytes)
{
    auto end = bytes.find('\n');
    while (end != std::string_view::npos) {
        auto start = end + 1;
        end = bytes.find('\n', start);
        if (end == start + 1 && bytes[start] == '\r')
            return true;
    }
    return false;
}

struct ConnectionPool::Impl {
    Impl(std::intptr_t listening_socket, ConnectionLimits limits_, ServeFunction serve_)
        : limits(limits_)
        , serve(std::move(serve_))
    {
        limits.serving = std::max<std::size_t>(limits.serving, 1);
        limits.open = std::max(limits.open, limits.serving);
        std::error_code failed;
        acceptor.assign(asio::ip::tcp::v4(),
            static_cast<asio::ip::tcp::acceptor::native_handle_type>(listening_socket), failed);
    }

    ConnectionLimits limits;
    ServeFunction serve;

    // The connections and the listening socket belong to the I/O thread, except that a busy
    // connection's socket and bytes are the serving thread's until it hands them back.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor { io };
    asio::steady_timer sweep { io };
    asio::steady_timer accept_retry { io };
    std::vector<ConnectionPtr> connections;
    std::thread io_thread;
    // Set on the I/O thread as the pool stops: a timer's handler already queued when it was
    // cancelled runs without an error, and must not arm it again, or the thread never ends.
    bool io_stopped { false };

    std::mutex mutex;
    std::condition_variable ready_changed;
    std::deque<ConnectionPtr> ready;
    std::vector<std::thread> servers;
    std::size_t idle_servers { 0 };
    bool stopping { false };
    std::atomic<std::size_t> serving_now { 0 };

    void accept()
    {
        acceptor.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor.is_open() || io_stopped)
                return;
            if (error) {
                // Out of sockets, or a connection reset before it was taken: try again soon.
                accept_retry.expires_after(ACCEPT_RETRY);
                accept_retry.async_wait([this](std::error_code waited) {
                    if (!waited && !io_stopped)
                        accept();
                });
                return;
            }
            admit(std::move(socket));
            accept();
        });
    }

    void admit(asio::ip::tcp::socket socket)
    {
        std::error_code ignored;
        // An answer goes out as its head and then its body; with Nagle's rule the body waits for
        // the client to acknowledge the head, which a client delays by 40 ms or more.
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        auto connection = std::make_shared<Connection>(std::move(socket));
        connection->waiting_since = Clock::now();
        connections.push_back(connection);
        if (connections.size() > limits.open)
            make_room();
        if (!connection->closed)
            read_head(connection);
    }

    // Closes the connection that has waited longest for its next request.
    void make_room()
    {
        ConnectionPtr oldest;
        for (auto const& connection : connections) {
            if (!connection->busy && (!oldest || connection->waiting_since < oldest->waiting_since))
                oldest = connection;
        }
        if (oldest)
            close(oldest);
    }

    void read_head(ConnectionPtr const& connection)
    {
        if (holds_whole_head(connection->pending))
            return hand_over(connection);
        if (connection->pending.size() >= MAX_HEAD_BYTES)
            return close(connection);
        connection->socket.async_read_some(
            asio::buffer(connection->chunk), [this, connection](std::error_code error, std::size_t count) {
                if (error || connection->closed)
                    return close(connection);
                connection->pending.append(connection->chunk.data(), count);
                read_head(connection);
            });
    }

    void hand_over(ConnectionPtr const& connection)
    {
        connection->busy = true;
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        ready.push_back(connection);
        // A thread that was woken but has not taken its head yet still counts as idle: compare
        // what waits with the threads that will take it, or a head handed over just after
        // another could wait for a thread that never comes.
        if (ready.size() > idle_servers && servers.size() < limits.serving)
            servers.emplace_back([this] { serve_ready(); });
        else
            ready_changed.notify_one();
    }

    // A serving thread: takes whole heads in the order they came until the pool stops.
    void serve_ready()
    {
        std::unique_lock lock(mutex);
        while (true) {
            ++idle_servers;
            ready_changed.wait(lock, [this] { return stopping || !ready.empty(); });
            --idle_servers;
            if (stopping)
                return;
            auto connection = std::move(ready.front());
            ready.pop_front();
            lock.unlock();
            ++serving_now;
            bool keep
                = serve(static_cast<std::intptr_t>(connection->socket.native_handle()), connection->pending);
            --serving_now;
            asio::post(io, [this, connection, keep] { served(connection, keep); });
            lock.lock();
        }
    }

    void served(ConnectionPtr const& connection, bool keep)
    {
        connection->busy = false;
        if (!keep)
            return close(connection);
        connection->waiting_since = Clock::now();
        read_head(connection);
    }

    void close(ConnectionPtr const& connection)
    {
        if (connection->closed)
            return;
        connection->closed = true;
        std::error_code ignored;
        // The answer already written goes out before the end of the connection.
        connection->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        connection->socket.close(ignored);
        std::erase(connections, connection);
    }

    void sweep_late_heads()
    {
        sweep.expires_after(SWEEP_INTERVAL);
        sweep.async_wait([this](std::error_code error) {
            if (error || io_stopped)
                return;
            auto now = Clock::now();
            std::vector<ConnectionPtr> late;
            for (auto const& connection : connections) {
                if (!connection->busy && connection->waiting_since + limits.head_timeout <= now)
                    late.push_back(connection);
            }
            for (auto const& connection : late)
                close(connection);
            sweep_late_heads();
        });
    }
};

ConnectionPool::ConnectionPool(std::intptr_t listening_socket, ConnectionLimits limits, ServeFunction serve)
    : m_impl(std::make_unique<Impl>(listening_socket, limits, std::move(serve)))
{
}

ConnectionPool::~ConnectionPool()
{
    stop();
}

void ConnectionPool::start()
{
    auto& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        impl.accept();
        impl.sweep_late_heads();
    });
    impl.io_thread = std::thread([&impl] { impl.io.run(); });
}

void ConnectionPool::stop()
{
    auto& impl = *m_impl;
    std::vector<std::thread> servers;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopping)
            return;
        impl.stopping = true;
        servers = std::move(impl.servers);
    }
    impl.ready_changed.notify_all();
    for (auto& server : servers)
        server.join();
    // Every serving thread has handed its connection back by now; the I/O thread closes them all.
    asio::post(impl.io, [&impl] {
        impl.io_stopped = true;
        std::error_code ignored;
        impl.acceptor.close(ignored);
        impl.sweep.cancel();
        impl.accept_retry.cancel();
        auto open = impl.connections;
        for (auto const& connection : open)
            impl.close(connection);
        impl.ready.clear();
    });
    if (impl.io_thread.joinable())
        impl.io_thread.join();
    else
        impl.io.run();
}

bool ConnectionPool::listening() const
{
    return m_impl->acceptor.is_open();
}

std::size_t ConnectionPool::serving() const
{
    return m_impl->serving_now;
}

}
