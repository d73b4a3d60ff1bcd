#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace marl::records {

// The five package sources, in the order they are looked up and sorted.
enum class Source : std::uint8_t {
    Winget = 0,
    Scoop = 1,
    Choco = 2,
    MsStore = 3,
    Local = 4,
};

inline constexpr std::array<Source, 5> ALL_SOURCES { Source::Winget, Source::Scoop, Source::Choco,
    Source::MsStore, Source::Local };

// The lower-case name that is the source's only JSON form ("winget", "scoop", ...).
constexpr std::string_view source_name(Source source)
{
    constexpr std::array<std::string_view, 5> names { "winget", "scoop", "choco", "msstore", "local" };
    return names[static_cast<std::size_t>(source)];
}

}
