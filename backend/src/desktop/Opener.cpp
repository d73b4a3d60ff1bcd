/*
 * Parses an address, accepts it only if its scheme is on a short list, and returns the parser's
 * serialization, not the raw input.
 */
#include <desktop/Opener.h>

#include <url/Url.h>

#include <array>

namespace marl::desktop {

namespace {

constexpr std::array OPENABLE_SCHEMES { "mailto", "tel", "http", "https" };

}

ErrorOr<std::string> openable_address(std::string_view address)
{
    auto refused = [&] {
        return Error::formatted(ErrorKind::InvalidArgument,
            "not allowed to open {}: only mailto:, tel:, http: and https: addresses are opened", address);
    };
    auto parsed = url::Url::parse(address);
    if (parsed.is_error())
        return refused();
    auto const& scheme = parsed.value().scheme();
    for (auto const* allowed : OPENABLE_SCHEMES) {
        if (scheme == allowed)
            return parsed.value().serialize();
    }
    // A "file:" address, for example, matches no entry and gets the same refusal as unparsable
    // text.
    return refused();
}

}
