#pragma once

#include <core/Error.h>

#include <optional>
#include <string_view>

namespace marl::sources {

// Package managers read an argument that begins with "-" as an option, so a catalog id such as
// "--source=https://..." would change what they do. Such a value is refused before anything
// starts: "refused {what} `{value}`: a {what} beginning with "-" would be read by {manager} as an
// option". Any dash character (an en dash, an em dash...) and the minus sign begin an option as "-"
// does, also after leading blanks (" -x", "\u00A0-x"); `option_prefixes` lists the further
// characters that begin one for that manager.
std::optional<Error> refuse_option_like(std::string_view manager, std::string_view what,
    std::string_view value, std::string_view option_prefixes = "-");

}
