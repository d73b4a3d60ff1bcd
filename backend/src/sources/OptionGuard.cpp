#include <sources/OptionGuard.h>

#include <core/Text.h>
#include <core/Utf8.h>

#include <unicode/uchar.h>

namespace marl::sources {

namespace {

// U+2212 MINUS SIGN is of category Sm, not Pd, yet reads as "-" to the eye and to some readers.
constexpr char32_t MINUS_SIGN = 0x2212;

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
        auto const c = utf8_code_point_at(value, offset);
        if (!c.well_formed)
            return {};
        if (u_charType(static_cast<UChar32>(c.value)) == U_DASH_PUNCTUATION || c.value == MINUS_SIGN)
            return value.substr(0, c.end());
        if (!u_isblank(static_cast<UChar32>(c.value)))
            return {};
        offset = c.end();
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
