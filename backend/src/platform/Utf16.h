#pragma once

#include <core/Error.h>

#include <string>
#include <string_view>

namespace marl::platform {

// UTF-8 to UTF-16. Ill-formed UTF-8 is an error.
ErrorOr<std::u16string> to_utf16(std::string_view utf8);

// UTF-8 to UTF-16 with every ill-formed sequence replaced by U+FFFD, as decode_utf8_lossy reads
// it: for text that must reach the other side whatever it holds.
std::u16string to_utf16_replacing(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate is an error.
ErrorOr<std::string> to_utf8(std::u16string_view utf16);

// UTF-16 to UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string to_utf8_replacing(std::u16string_view utf16);

}
