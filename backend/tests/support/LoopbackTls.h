#pragma once

#include <httplib.h>

#include <memory>

namespace marl::test {

// An HTTPS server with a self-signed certificate for 127.0.0.1, made for this run and valid for a
// day. Only where a TLS library serves (Linux: OpenSSL); elsewhere it throws.
std::unique_ptr<httplib::Server> make_tls_server();

}
