#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marl::fuzz {

inline std::string_view as_text(std::uint8_t const* data, std::size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

// Stops the run on a broken property, so libFuzzer keeps the input that broke it.
[[noreturn]] void property_failed(char const* what);

inline void check(bool holds, char const* what)
{
    if (!holds)
        property_failed(what);
}

}
