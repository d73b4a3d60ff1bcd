#include <sources/OptionGuard.h>

#include <core/Text.h>

namespace marl::sources {

std::optional<Error> refuse_option_like(
    std::string_view manager, std::string_view what, std::string_view value, std::string_view option_prefixes)
{
    if (value.empty() || option_prefixes.find(value.front()) == std::string_view::npos)
        return std::nullopt;
    return Error::formatted(ErrorKind::InvalidArgument,
        "refused {0} `{1}`: a {0} beginning with \"{2}\" would be read by {3} as an option", what,
        shorten_for_message(value), value.front(), manager);
}

}
