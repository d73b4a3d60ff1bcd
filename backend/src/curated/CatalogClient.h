#pragma once

#include <core/Error.h>
#include <http/Client.h>

#include <string>
#include <string_view>

namespace marl::curated {

// The client of one catalog command, made anew for each call: User-Agent "Marl/{version}", a
// total limit of 15 seconds per request, at most 10 redirects, certificates verified and bodies
// capped at 32 MiB. Fails with the HTTP client's text.
ErrorOr<http::Client> make_catalog_client();

// The response to a GET of `url`. A request that cannot be sent, or one refused with a status
// from 400 to 599, fails with `failure_prefix` followed by the HTTP client's text.
ErrorOr<http::Response> fetch(
    http::Client const& client, std::string_view url, std::string_view failure_prefix);

// The cause's text after a sentence of our own, e.g. "Couldn't read the catalog: " and the cause.
Error prefixed(std::string_view prefix, Error const& cause);

}
