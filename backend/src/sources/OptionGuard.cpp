#include <sources/OptionGuard.h>

#include <core/Text.h>

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace marl::sources {

namespace {

// The first character of `value` when it may begin an option: one of `option_prefixes`, or any
// dash (general category Pd), since the managers' command-line readers take typographic dashes
// for "-" too. Empty otherwise.
std::string_view option_start(std::string_view value, std::string_view option_prefixes)
{
    if (value.empty())
        return {};
    if (option_prefixes.find(value.front()) != std::string_view::npos)
        return value.substr(0, 1);
    std::int32_t length = 0;
    UChar32 c = 0;
    U8_NEXT(value.data(), length, static_cast<std::int32_t>(std::min<std::size_t>(value.size(), 4)), c);
    if (c < 0 || u_charType(c) != U_DASH_PUNCTUATION)
        return {};
    return value.substr(0, static_cast<std::size_t>(length));
}

}

std::optional<Error> refuse_option_like(
    std::string_view manager, std::string_view what, std::string_view value, std::string_view option_prefixes)
{
    auto start = option_start(value, option_prefixes);
    if (start.empty())
        return std::nullopt;
    return Error::formatted(ErrorKind::InvalidArgument,
        "refused {0} `{1}`: a {0} beginning with \"{2}\" would be read by {3} as an option", what,
        shorten_for_message(value), start, manager);
}

}
