#pragma once

#include <core/Error.h>
#include <json/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading command arguments by the command contract: every failure names the argument and the command,
// "invalid args `{key}` for command `{command}`: {reason}".
namespace marl::records {

Error arg_error(std::string_view key, std::string_view command, std::string_view reason);

// The wrapped error of an absent required argument: the reason is "command {command} missing required key
// {key}".
Error missing_arg_error(std::string_view command, std::string_view key);

// The member `key` of the arguments object, or the missing-argument error.
ErrorOr<json::Value const*> require_arg(
    std::string_view command, json::Value const& arguments, std::string_view key);

// One argument of each plain kind. Null fails for all but the optional text, where absent and null
// both mean none.
ErrorOr<std::string> read_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key);
// As read_text_arg, for a text that is handed to a program (a package id, a search query): one
// holding a NUL is refused, since the program would read it only up to the NUL.
ErrorOr<std::string> read_program_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key);
ErrorOr<std::optional<std::string>> read_optional_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key);
ErrorOr<bool> read_flag_arg(std::string_view command, json::Value const& arguments, std::string_view key);
ErrorOr<std::uint32_t> read_count_arg(
    std::string_view command, json::Value const& arguments, std::string_view key);

// The reasons, without the wrapper, for readers of values nested in other records.
ErrorOr<std::string> text_from_value(json::Value const& value);
ErrorOr<std::optional<std::string>> optional_text_from_value(json::Value const& value);
ErrorOr<std::string> program_text_from_value(json::Value const& value);
ErrorOr<bool> flag_from_value(json::Value const& value);
ErrorOr<std::uint32_t> u32_from_value(json::Value const& value);

}
