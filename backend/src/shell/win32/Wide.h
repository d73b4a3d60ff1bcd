#pragma once

#include <platform/Utf16.h>

#include <string>
#include <string_view>

namespace marl::shell {

// UTF-8 as the system's wide text. Lossy, so that text that is not UTF-8 still shows, with U+FFFD
// in place of each ill-formed sequence (a reply that became empty would never settle its call).
inline std::wstring wide(std::string_view text)
{
    auto converted = platform::to_utf16_replacing(text);
    return std::wstring(converted.begin(), converted.end());
}

}
