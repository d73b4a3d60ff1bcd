/*
 * Answers each proxy query with none and each TLS query with 0, keeping no state.
 */
#include <http/SystemNetwork.h>

namespace marl::http {

struct SystemNetwork::State { };

SystemNetwork::SystemNetwork() = default;
SystemNetwork::~SystemNetwork() = default;

std::optional<std::string> SystemNetwork::proxy_for(url::Url const&) const
{
    return std::nullopt;
}

long SystemNetwork::tls_options() const
{
    return 0;
}

}
