#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace marl::test {

// The one HTTP server of the tests: cpp-httplib on 127.0.0.1 and a port of the system's
// choosing, plain or (where a TLS library serves, see LoopbackTls.h) HTTPS with a self-signed
// certificate made for the run, served on its own thread. A test server sets its routes on server(), then
// calls start(); stop() (or the destructor) stops it and waits for its thread.
class LoopbackServer {
public:
    enum class Tls {
        No,
        Yes,
    };

    explicit LoopbackServer(Tls tls = Tls::No);
    ~LoopbackServer();
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& server() { return *m_server; }
    // Binds and starts serving; throws when 127.0.0.1 cannot be bound.
    void start();
    void stop();

    int port() const { return m_port; }
    std::string origin() const;

private:
    Tls m_tls;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port { 0 };
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}
