#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace marl::test {

namespace {

std::string make_certificate_folder()
{
    std::string folder = (std::filesystem::temp_directory_path() / "marl-http-test-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("mkdtemp failed");
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                          " -subj /CN=127.0.0.1 -keyout '"
        + folder + "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make a test certificate");
    return folder;
}

}

LoopbackServer::LoopbackServer(Tls tls)
    : m_tls(tls)
{
    if (m_tls == Tls::Yes) {
        m_certificate_folder = make_certificate_folder();
        m_server = std::make_unique<httplib::SSLServer>(
            (m_certificate_folder + "/cert.pem").c_str(), (m_certificate_folder + "/key.pem").c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
}

LoopbackServer::~LoopbackServer()
{
    stop();
    if (!m_certificate_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_certificate_folder, ignored);
    }
}

void LoopbackServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server could not bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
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
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool found = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        close(fd);
    if (!found)
        throw std::runtime_error("could not find a free port");
    return ntohs(address.sin_port);
}

}
