/*
 * Turns a call's payload into something the request tables can read by key, and words the
 * failures. A table's reader asks argument_value for each key, converts what it finds, and passes
 * program texts on to check_program_text. Failures go through argument_error, so the answers share
 * one form.
 */
#include <commands/RequestTable.h>

#include <fmt/format.h>

namespace marl::commands {

ArgumentsView Arguments::view() const
{
    // A payload that is a value is always an object; anything else would have no keys to read.
    static json::Object const no_keys;
    // A payload without a json::Value leaves the object null, which argument_value later reports
    // as a bytes payload.
    auto const* value = std::get_if<json::Value>(&payload);
    if (!value)
        return { command, nullptr };
    auto const* object = value->if_object();
    return { command, object ? object : &no_keys };
}

std::string page_type(RequestField const& field)
{
    if (!field.page_name.empty())
        return std::string(field.page_name);
    return field.value_type();
}

Error argument_error(std::string_view command, std::string_view key, std::string_view reason)
{
    return Error::formatted(
        ErrorKind::InvalidArgument, "invalid args `{}` for command `{}`: {}", key, command, reason);
}

ErrorOr<json::Value const*> argument_value(ArgumentsView args, std::string_view key, bool may_be_absent)
{
    // Tested before may_be_absent is looked at, so even an optional key fails on a bytes payload.
    if (!args.object)
        return argument_error(args.command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                args.command, key));
    auto const* value = args.object->find(key);
    if (!value && !may_be_absent)
        return argument_error(
            args.command, key, fmt::format("command {} missing required key {}", args.command, key));
    return value;
}

ErrorOr<void> check_program_text(ArgumentsView args, std::string_view key, std::string const& text)
{
    if (text.find('\0') != std::string::npos)
        return argument_error(args.command, key, "holds a NUL character, which would cut it short");
    return {};
}

}
