/*
 * Converts a package source to and from JSON, where it is either a name string or an object with
 * the name as its one key and null as its value. One path reads from a live reader and reports
 * errors at its position; the other takes an already parsed value. Both end in parse_source_name,
 * so they accept the same names.
 */
#include <records/SourceJson.h>

#include <core/Text.h>

#include <json/Found.h>

#include <fmt/format.h>

namespace marl::records {

void source_to_json(Source source, json::Writer& writer)
{
    writer.string(source_name(source));
}

ErrorOr<Source> parse_source_name(std::string_view text)
{
    // The match is exact, so "winget" gives Source::Winget while "Winget" and an empty text fall
    // through to the error.
    for (auto source : ALL_SOURCES) {
        if (source_name(source) == text)
            return source;
    }
    // The names in this message are written out by hand, so a new source must be added here as
    // well as to ALL_SOURCES and source_name.
    return Error::formatted(ErrorKind::InvalidArgument,
        "unknown variant `{}`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local`",
        shorten_for_message(text));
}

namespace {

// A parse_source_name failure at the reader's place (just after the name's closing quote).
ErrorOr<Source> parse_source_name_at(json::Reader& reader, std::string_view text)
{
    auto source = parse_source_name(text);
    if (source.is_error())
        return reader.error_here(source.error().message);
    return source;
}

}

ErrorOr<Source> source_from_json(json::Reader& reader)
{
    // The next character alone decides the form, and -1 means the input has ended.
    int const c = reader.peek();
    if (c == '"')
        return parse_source_name_at(reader, TRY(reader.read_string()));
    if (c == -1)
        return reader.error_at_next("EOF while parsing a value");
    if (c != '{')
        return reader.error_at_next("expected value");

    TRY(reader.begin_object());
    int const key_start = reader.peek();
    if (key_start == -1)
        return reader.error_at_next("EOF while parsing an object");
    if (key_start == '}')
        return reader.error_at_next("expected value");
    if (key_start != '"')
        return reader.error_at_next("key must be a string");
    // The name is checked before the colon and the value are read, so {"foo": 1} fails for the
    // unknown name and not for the number.
    auto const source = TRY(parse_source_name_at(reader, TRY(reader.read_key())));
    TRY(reader.read_colon());
    int const value_start = reader.peek();
    if (value_start == 'n')
        TRY(reader.read_null());
    else
        return reader.invalid_type("unit");
    int const end = reader.peek();
    if (end == -1)
        return reader.error_at_next("EOF while parsing an object");
    // Anything but the closing brace fails here, a comma included, so {"scoop": null, "choco":
    // null} is rejected after its first member.
    if (end != '}')
        return reader.error_at_next("expected value");
    reader.end_object();
    return source;
}

ErrorOr<Source> source_from_value(json::Value const& value)
{
    if (auto const* name = value.if_string())
        return parse_source_name(*name);
    if (auto const* object = value.if_object()) {
        // This check must come before begin() is dereferenced, since an empty object has no first
        // member. {} and an object with two members give the same error.
        if (object->size() != 1)
            return Error::from_string(
                "invalid value: map, expected map with a single key", ErrorKind::InvalidArgument);
        auto const& member = *object->begin();
        auto const source = TRY(parse_source_name(member.key));
        // {"choco": null} passes and gives Source::Choco, while {"choco": 1} is reported as a
        // wrong type where unit, meaning null, was expected.
        if (!member.value.is_null())
            return Error::from_string(
                json::invalid_type_message(json::describe(member.value), "unit"), ErrorKind::InvalidArgument);
        return source;
    }
    return Error::from_string(
        json::invalid_type_message(json::describe(value), "string or map"), ErrorKind::InvalidArgument);
}

}
