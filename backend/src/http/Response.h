#pragma once

#include <core/Error.h>
#include <url/Url.h>

#include <optional>
#include <string>
#include <string_view>

namespace marl::http {

// The final response of a request, after redirects. A failure while its body was being read
// (cut off, too large, out of time) does not lose the status: it is kept in `body_error` and
// answered by `bytes()` and `text()`, so callers can tell "could not download" from "could not
// read" the way their messages do.
struct Response {
    int status { 0 };
    // The raw value of the first Content-Type header, without surrounding blanks.
    std::optional<std::string> content_type {};
    url::Url final_url;
    // The raw bytes received; incomplete when body_error is set.
    std::string body {};
    std::optional<Error> body_error {};

    // "HTTP status client error (404 Not Found) for url ({})" for 400 to 499, the same with
    // "server error" for 500 to 599; any other status is no error.
    ErrorOr<void> error_for_status() const;
    // The whole body, or "request or response body error".
    ErrorOr<std::string_view> bytes() const;
    // The whole body decoded as UTF-8, with U+FFFD for each invalid sequence.
    ErrorOr<std::string> text() const;
};

// The standard reason phrase of a status code ("Not Found"), "<unknown status code>" for others.
std::string_view reason_phrase(int status);

}
