/*
 * Reads typed values out of a command's JSON arguments and words the errors for those that are
 * absent or of the wrong kind. The *_from_value functions check a single value and give a bare
 * reason; the read_*_arg functions look the member up by key, pass it to one of them and wrap the
 * reason with the key and the command. Numbers and texts are not converted into each other: a
 * value must already have the wanted JSON type.
 */
#include <records/Args.h>

#include <json/Found.h>

#include <fmt/format.h>
#include <limits>

namespace marl::records {

Error arg_error(std::string_view key, std::string_view command, std::string_view reason)
{
    return Error::formatted(
        ErrorKind::InvalidArgument, "invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Takes the command first and the key second, the reverse of arg_error. For key `id` and command
// `open` the text is "invalid args `id` for command `open`: command open missing required key id".
Error missing_arg_error(std::string_view command, std::string_view key)
{
    return arg_error(key, command, fmt::format("command {} missing required key {}", command, key));
}

ErrorOr<json::Value const*> require_arg(
    std::string_view command, json::Value const& arguments, std::string_view key)
{
    auto const* member = arguments.find(key);
    if (!member)
        return missing_arg_error(command, key);
    // The member is handed out by pointer, not copied, so `arguments` must outlive its use.
    return member;
}

static Error invalid_type(json::Value const& value, std::string_view expected)
{
    return Error::from_string(
        json::invalid_type_message(json::describe(value), expected), ErrorKind::InvalidArgument);
}

ErrorOr<std::string> text_from_value(json::Value const& value)
{
    if (auto const* text = value.if_string())
        return *text;
    return invalid_type(value, "a string");
}

ErrorOr<std::string> program_text_from_value(json::Value const& value)
{
    auto text = TRY(text_from_value(value));
    // A std::string carries its own length, so a NUL in the middle is kept by text_from_value and
    // found here.
    if (text.find('\0') != std::string::npos)
        return Error::from_string(
            "holds a NUL character, which would cut it short", ErrorKind::InvalidArgument);
    return text;
}

ErrorOr<std::optional<std::string>> optional_text_from_value(json::Value const& value)
{
    if (value.is_null())
        return std::optional<std::string> {};
    if (auto const* text = value.if_string())
        return std::optional<std::string> { *text };
    return invalid_type(value, "a string");
}

ErrorOr<bool> flag_from_value(json::Value const& value)
{
    if (auto const* flag = value.if_bool())
        return *flag;
    return invalid_type(value, "a boolean");
}

ErrorOr<std::uint32_t> u32_from_value(json::Value const& value)
{
    // Three outcomes for a bad value: 4294967296 is one past the maximum and gets the range error,
    // -1 gets the same wording through if_negative, and a value that is neither, such as a text,
    // gets the type error.
    if (auto const* number = value.if_unsigned()) {
        if (*number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(*number);
        return Error::formatted(
            ErrorKind::InvalidArgument, "invalid value: integer `{}`, expected u32", *number);
    }
    if (auto const* number = value.if_negative())
        return Error::formatted(
            ErrorKind::InvalidArgument, "invalid value: integer `{}`, expected u32", *number);
    return invalid_type(value, "u32");
}

namespace {

// `read` is one of the *_from_value functions. The decltype only asks for its return type, with
// `arguments` standing in for the member since both are json::Value; nothing is read from it
// there.
template<class Read>
auto read_arg(std::string_view command, json::Value const& arguments, std::string_view key, Read read)
    -> decltype(read(arguments))
{
    auto const* member = arguments.find(key);
    if (!member)
        return missing_arg_error(command, key);
    auto result = read(*member);
    // Only the message is carried over; arg_error builds a new error of kind InvalidArgument
    // around it.
    if (result.is_error())
        return arg_error(key, command, result.error().message);
    return result;
}

}

ErrorOr<std::string> read_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key)
{
    return read_arg(command, arguments, key, text_from_value);
}

ErrorOr<std::string> read_program_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key)
{
    return read_arg(command, arguments, key, program_text_from_value);
}

ErrorOr<std::optional<std::string>> read_optional_text_arg(
    std::string_view command, json::Value const& arguments, std::string_view key)
{
    // Does its own lookup because read_arg treats an absent key as an error, while here it yields
    // an empty optional, as null does.
    auto const* member = arguments.find(key);
    if (!member)
        return std::optional<std::string> {};
    auto result = optional_text_from_value(*member);
    if (result.is_error())
        return arg_error(key, command, result.error().message);
    return result;
}

ErrorOr<bool> read_flag_arg(std::string_view command, json::Value const& arguments, std::string_view key)
{
    return read_arg(command, arguments, key, flag_from_value);
}

ErrorOr<std::uint32_t> read_count_arg(
    std::string_view command, json::Value const& arguments, std::string_view key)
{
    return read_arg(command, arguments, key, u32_from_value);
}

}
