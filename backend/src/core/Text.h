#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marl {

// True for every character with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the White_Space characters at both ends. Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// `text` without one leading U+FEFF, which Windows PowerShell may write before its output.
std::string_view strip_byte_order_mark(std::string_view text);

// A value quoted in a message: whole up to MAX_QUOTED_CHARACTERS characters, else cut there and
// ended with "…", so a huge hostile value cannot make a huge message. An invalid UTF-8 byte
// counts as one character; the cut never splits a sequence.
inline constexpr std::size_t MAX_QUOTED_CHARACTERS = 256;
std::string shorten_for_message(std::string_view text);

// Lines cut at each LF, one CR right before it dropped; no empty last line after a final LF.
std::vector<std::string_view> split_lines(std::string_view text);

// Equal but for the case of ASCII letters; other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}
