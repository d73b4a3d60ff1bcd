// The URL parser: an input, or "input\nbase" for a reference against a base. A parsed URL's text
// must parse again to the same text (serializing is idempotent).
#include "FuzzInput.h"

#include <url/Url.h>

#include <string>

namespace {

void check_round_trip(marl::url::Url const& url)
{
    auto const text = url.serialize();
    auto again = marl::url::Url::parse(text);
    marl::fuzz::check(!again.is_error(), "a serialized URL parses again");
    marl::fuzz::check(again->serialize() == text, "a serialized URL reads back unchanged");
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using marl::url::Url;
    auto const text = marl::fuzz::as_text(data, size);
    auto const newline = text.find('\n');
    if (newline == std::string_view::npos) {
        if (auto url = Url::parse(text); !url.is_error()) {
            check_round_trip(*url);
            (void)url->append_path_segment("fuzz segment");
            url->append_query_parameter("q", "a&b=c");
            check_round_trip(*url);
        }
        return 0;
    }
    auto base = Url::parse(text.substr(newline + 1));
    if (base.is_error())
        return 0;
    if (auto url = Url::parse(text.substr(0, newline), *base); !url.is_error())
        check_round_trip(*url);
    return 0;
}
