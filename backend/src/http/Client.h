#pragma once

#include <core/Error.h>
#include <http/Response.h>
#include <url/Url.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marl::http {

constexpr std::size_t MiB = 1024 * 1024;
// Limits callers pick by what they download; nothing legitimate comes near them.
constexpr std::size_t CATALOG_BODY_LIMIT = 32 * MiB;
constexpr std::size_t ICON_BODY_LIMIT = 16 * MiB;

struct ClientOptions {
    // Sent with every request; empty sends none.
    std::string user_agent {};
    // The limit for a request as a whole, redirects included, from connecting until the last
    // byte of the body. None: no limit.
    std::optional<std::chrono::milliseconds> timeout {};
    // A body larger than this fails as "request or response body error".
    std::size_t max_body_bytes { CATALOG_BODY_LIMIT };
    // Redirects followed per request; one more fails as "error following redirect".
    int max_redirects { 10 };
};

struct RequestOptions {
    // Sent as "Authorization: Bearer {}" to the requested origin only: a redirect to another
    // origin (scheme, host or port) drops it. Never put in an error text.
    std::optional<std::string> bearer_token {};
};

// A blocking HTTP client for http and https only (requests and redirects alike), with server
// certificates verified. One client may serve many threads at once; it keeps a few idle
// connections for reuse. Run its calls on the blocking pool.
//
// Failures of get(), by kind:
//   InvalidArgument  "builder error", or "builder error for url ({})": nothing was sent (the
//                    address does not parse, is not http or https, has no host, or a header
//                    value is not valid)
//   Io               "error sending request for url ({})": no response (connection, TLS, ...)
//   Timeout          "error sending request for url ({})": the time limit passed before the
//                    response arrived
//   Generic          "error following redirect for url ({})": too many redirects, or one to a
//                    scheme other than http or https; the address is the refused target
// Any status is a response; error_for_status() turns 4xx and 5xx into errors. Failures while
// reading the body are the response's body_error (kind Io, or Timeout for the time limit).
class Client {
public:
    static ErrorOr<Client> create(ClientOptions options);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    ErrorOr<Response> get(std::string_view url, RequestOptions const& request = {}) const;
    ErrorOr<Response> get(url::Url const& url, RequestOptions const& request = {}) const;

    ClientOptions const& options() const;

private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

// Whether text may be sent as an HTTP header value: no control characters but tab, so no
// CR or LF that could start a header of its own.
bool is_valid_header_value(std::string_view text);

}
