#include "LoopbackTls.h"

#include <stdexcept>

namespace marl::test {

// The Windows build has no TLS library that serves (libcurl's Schannel is a client only), so the
// HTTPS cases are built for Linux alone.
std::unique_ptr<httplib::Server> make_tls_server()
{
    throw std::runtime_error("no HTTPS test server on Windows");
}

}
