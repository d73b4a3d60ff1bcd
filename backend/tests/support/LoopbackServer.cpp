/*
 * Runs an HTTP or HTTPS server on a thread of its own, on a loopback port the system picks. start
 * must come before origin, which reads the port it stored; stop ends the listening and joins the
 * thread.
 */
#include "LoopbackServer.h"

#include "LoopbackTls.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <stdexcept>

namespace marl::test {

LoopbackServer::LoopbackServer(Tls tls)
    : m_tls(tls)
    , m_server(tls == Tls::Yes ? make_tls_server() : std::make_unique<httplib::Server>())
{
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::start()
{
    // Binding comes before the thread starts, so the port is known and a failure is thrown to the
    // caller.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server could not bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
    // Makes a second stop, such as the destructor's after an explicit one, do nothing.
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}

std::string LoopbackServer::origin() const
{
    return (m_tls == Tls::Yes ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

int closed_port()
{
    // A port the system hands out, closed again at once: nothing listens there until the system
    // hands it out again, which it does not do soon.
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context);
    asio::error_code error;
    acceptor.open(asio::ip::tcp::v4(), error);
    if (!error)
        acceptor.bind({ asio::ip::address_v4::loopback(), 0 }, error);
    auto port = error ? 0 : acceptor.local_endpoint(error).port();
    if (error || port == 0)
        throw std::runtime_error("could not find a free port");
    // Returning destroys the acceptor, which closes the port.
    return port;
}

}
