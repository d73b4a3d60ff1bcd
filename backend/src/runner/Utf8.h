#pragma once

#include <string>
#include <string_view>

namespace marl::runner {

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD: one replacement for each
// maximal subpart of an ill-formed sequence, as the Unicode standard recommends.
std::string decode_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}
