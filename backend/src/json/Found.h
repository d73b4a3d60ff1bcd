#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How "invalid type" and "invalid value" messages word what was found.
namespace marl::json {

inline constexpr std::string_view FOUND_NULL = "null";
inline constexpr std::string_view FOUND_SEQUENCE = "sequence";
inline constexpr std::string_view FOUND_MAP = "map";

std::string found_bool(bool value); // boolean `true`
std::string found_unsigned(std::uint64_t value); // integer `5`
std::string found_negative(std::int64_t value); // integer `-1`
std::string found_float(double value); // floating point `1.5`
// string "a", with quotes, backslashes, \n, \r, \t and NUL (\0) escaped by a backslash and the
// other control characters (C0, DEL, C1) written as \u{hex}; a long text is cut as
// shorten_for_message says.
std::string found_string(std::string_view text);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_message(std::string_view found, std::string_view expected);

}
