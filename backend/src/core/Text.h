#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marl {

// True for every character with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the White_Space characters at both ends. Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// Lines cut at each LF, one CR right before it dropped; no empty last line after a final LF.
std::vector<std::string_view> split_lines(std::string_view text);

}
