#pragma once

#include <string>
#include <string_view>

namespace marl::url {

// Decodes bytes as UTF-8 the way browsers do: each maximal invalid subsequence becomes one U+FFFD.
// The answer is always valid UTF-8; valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}
