#pragma once

#include <url/Url.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace marl::icons {

// The page before its first "</head>" (ASCII letters in any case, found on the bytes, so no case
// mapping can shift the cut), or the whole page when it has none.
std::string_view page_head(std::string_view page);

// The score of a link tag with this rel (already lower-cased) and sizes value: the size before
// the first "x", 250 more for an apple-touch-icon, wrapping in 32 bits; 0 becomes 1.
std::int32_t icon_link_score(std::string_view lower_rel, std::optional<std::string_view> sizes);

// The best icon link among the <link> tags of the page's head, resolved against `base`: the
// highest score, the earliest on a tie; mask icons are left out. None when no tag is a candidate
// or the best one does not resolve.
std::optional<url::Url> best_icon_link(std::string_view page, url::Url const& base);

}
