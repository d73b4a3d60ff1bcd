#include <sources/OptionGuard.h>

#include <core/Text.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace marl::sources {

namespace {

// U+2212 MINUS SIGN is of category Sm, not Pd, yet reads as "-" to the eye and to some readers.
constexpr UChar32 MINUS_SIGN = 0x2212;

// The character at `offset` of `value` and the offset past it; a negative character for invalid
// or cut-short UTF-8.
std::pair<UChar32, std::size_t> character_at(std::string_view value, std::size_t offset)
{
    auto size = static_cast<std::int32_t>(std::min<std::size_t>(value.size(), offset + 4));
    auto next = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(value.data(), next, size, c);
    return { c, static_cast<std::size_t>(next) };
}

// The start of `value` when it may begin an option: one of `option_prefixes`, any dash (general
// category Pd, since the managers' command-line readers take typographic dashes for "-" too) or a
// minus sign, after any blanks (tab and the space separators, no-break space among them), which a
// reader may trim before it looks for the option. Empty otherwise.
std::string_view option_start(std::string_view value, std::string_view option_prefixes)
{
    std::size_t offset = 0;
    while (offset < value.size()) {
        if (option_prefixes.find(value[offset]) != std::string_view::npos)
            return value.substr(0, offset + 1);
        auto [c, next] = character_at(value, offset);
        if (c < 0)
            return {};
        if (u_charType(c) == U_DASH_PUNCTUATION || c == MINUS_SIGN)
            return value.substr(0, next);
        if (!u_isblank(c))
            return {};
        offset = next;
    }
    return {};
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
