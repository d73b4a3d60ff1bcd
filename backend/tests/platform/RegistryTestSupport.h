#pragma once

#include <platform/Registry.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marl::platform::testing {

inline std::vector<std::uint8_t> utf16le(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (auto unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// A text value as the registry stores it: UTF-16LE with a terminating NUL.
inline RegistryValue text_value(std::u16string_view text, ValueType type = ValueType::String)
{
    auto bytes = utf16le(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return RegistryValue { type, std::move(bytes) };
}

// A whole file in UTF-16LE with a byte-order mark, as regedit exports it.
inline std::string utf16le_file(std::u16string_view text)
{
    std::string file = "\xFF\xFE";
    for (auto byte : utf16le(text))
        file.push_back(static_cast<char>(byte));
    return file;
}

}
