#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marl {

// The length of the well-formed UTF-8 sequence that starts `text`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Whether every byte (or UTF-16 unit) is below 0x80, so the text needs no Unicode handling.
bool is_ascii(std::string_view text);
bool is_ascii(std::u16string_view text);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD: one replacement for each
// maximal subpart of an ill-formed sequence, as the Unicode standard recommends (and as
// browsers decode). Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The value of a hexadecimal digit of either case, or -1. Takes any code unit, so UTF-16 text
// is read with the same helper.
constexpr int hex_digit_value(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

}
