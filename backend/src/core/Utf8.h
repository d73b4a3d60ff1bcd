#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marl {

// The length of the well-formed UTF-8 sequence that starts `text`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD: one replacement for each
// maximal subpart of an ill-formed sequence, as the Unicode standard recommends (and as
// browsers decode). Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}
