/*
 * Turns a received response into a value or an error. Status and body are judged apart: bytes and
 * text succeed for a 404 whose body arrived whole, so callers must check error_for_status
 * themselves.
 */
#include <http/Response.h>

#include <core/Utf8.h>

namespace marl::http {

ErrorOr<void> Response::error_for_status() const
{
    if (status >= 400 && status <= 499)
        return Error::formatted("HTTP status client error ({} {}) for url ({})", status,
            reason_phrase(status), final_url.serialize());
    if (status >= 500 && status <= 599)
        return Error::formatted("HTTP status server error ({} {}) for url ({})", status,
            reason_phrase(status), final_url.serialize());
    return {};
}

// The view points into body, so it must not outlive this response.
ErrorOr<std::string_view> Response::bytes() const
{
    if (body_error)
        return *body_error;
    return std::string_view(body);
}

ErrorOr<std::string> Response::text() const
{
    if (body_error)
        return *body_error;
    return decode_utf8_lossy(body);
}

}
