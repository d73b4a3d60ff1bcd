/*
 * Sets up the HTTP client for catalog requests and turns its failures into messages that open with
 * the caller's own words. A caller makes one client, then passes it to fetch() for each address.
 */
#include <curated/CatalogClient.h>

#include <chrono>

namespace marl::curated {

namespace {

constexpr auto REQUEST_TIMEOUT = std::chrono::milliseconds(15'000);
constexpr int MAX_REDIRECTS = 10;

}

ErrorOr<http::Client> make_catalog_client()
{
    http::ClientOptions options;
    options.user_agent = "Marl/" MARL_VERSION;
    options.timeout = REQUEST_TIMEOUT;
    options.max_body_bytes = http::CATALOG_BODY_LIMIT;
    options.max_redirects = MAX_REDIRECTS;
    return http::Client::create(std::move(options));
}

Error prefixed(std::string_view prefix, Error const& cause)
{
    // The kind is kept, so callers can still tell failures apart by it.
    return Error { cause.kind, std::string(prefix) + cause.message };
}

ErrorOr<http::Response> fetch(
    http::Client const& client, std::string_view url, std::string_view failure_prefix)
{
    auto response = client.get(url);
    if (response.is_error())
        return prefixed(failure_prefix, response.error());
    // A refusal by status still counts as a response, so it needs this second check.
    if (auto status = response->error_for_status(); status.is_error())
        return prefixed(failure_prefix, status.error());
    return response.release_value();
}

}
