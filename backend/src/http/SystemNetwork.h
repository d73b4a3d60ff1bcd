#pragma once

#include <url/Url.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marl::http {

// What a client takes from the network settings of the system it runs on. Thread-safe.
class SystemNetwork {
public:
    SystemNetwork();
    ~SystemNetwork();
    SystemNetwork(SystemNetwork const&) = delete;
    SystemNetwork& operator=(SystemNetwork const&) = delete;

    // The proxy for `url` in curl's form ("http://proxy:8080"), or nothing to leave curl to its
    // own reading of the proxy variables (a direct connection when none is set). On Windows the
    // user's settings as WinHTTP reads them, a PAC script or auto-detection first and then the
    // manual proxy with its bypass list, while none of those variables is set. On Linux nothing:
    // the variables are the system's setting.
    std::optional<std::string> proxy_for(url::Url const& url) const;

    // The CURLOPT_SSL_OPTIONS bits for this system's TLS. On Windows revocation is checked on a
    // best-effort basis: a revocation server that cannot be reached (a filtered network, a proxy
    // whose certificates name none) fails no download, while a revoked certificate still does.
    long tls_options() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The proxy for `scheme` ("https") from a WinHTTP proxy list: "proxy:80", or entries per scheme
// such as "http=a:80;https=b:443", separated by ";" or blanks. A scheme's own entry wins over one
// for every scheme; other schemes' entries (socks included) are passed over. In curl's form, with
// "http://" when the entry names no scheme of its own.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// Whether `host` is on a bypass list such as "<local>;*.corp.example;10.*": "<local>" stands for
// every host name without a dot, "*" for any run of characters; a pattern may start with a scheme
// ("https://"), which is not compared. Case does not matter.
bool bypasses_proxy(std::string_view list, std::string_view host);

}
