#pragma once

#include <cstddef>
#include <string_view>

namespace marl::json {

// The length of the well-formed UTF-8 sequence that starts `text`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

}
