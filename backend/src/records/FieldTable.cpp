/*
 * Holds the readers and writers for the single values that record tables are built from, and joins
 * all the table descriptions into one array. The text readers peek at the first character before
 * consuming anything, so a wrong type is reported as such and not as a syntax error. The
 * parsed-value readers ask the value for its type instead and report errors without a position.
 * Two templates, from_value and page_type_name, are defined here and instantiated for a fixed list
 * of types.
 */
#include <records/FieldTable.h>

#include <json/Found.h>
#include <records/Describe.h>
#include <records/Values.h>

#include <limits>

namespace marl::records::detail {

// No reader is at hand for a parsed value, so the error carries only its message and the
// InvalidArgument kind.
Error value_error(std::string message)
{
    return Error::from_string(std::move(message), ErrorKind::InvalidArgument);
}

Error value_invalid_type(json::Value const& value, std::string_view expected)
{
    return value_error(json::invalid_type_message(json::describe(value), expected));
}

ErrorOr<void> read_text(json::Reader& reader, std::string& out)
{
    if (reader.peek() != '"')
        return reader.invalid_type("a string");
    // TRY returns early on failure, so out is assigned only once the whole string has been read.
    out = TRY(reader.read_string());
    return {};
}

ErrorOr<void> read_text(json::Reader& reader, std::optional<std::string>& out)
{
    int const c = reader.peek();
    // The first character alone selects null; read_null still has to accept the rest of the word.
    if (c == 'n') {
        TRY(reader.read_null());
        // Clears any value the caller's object already held, so null does not leave an old text
        // behind.
        out.reset();
        return {};
    }
    if (c != '"')
        return reader.invalid_type("a string");
    out.emplace(TRY(reader.read_string()));
    return {};
}

ErrorOr<void> read_text(json::Reader& reader, bool& out)
{
    int const c = reader.peek();
    if (c != 't' && c != 'f')
        return reader.invalid_type("a boolean");
    out = TRY(reader.read_bool());
    return {};
}

ErrorOr<void> read_text(json::Reader& reader, std::uint32_t& out)
{
    int const c = reader.peek();
    // The minus sign is let through so that -1 is reported as an invalid value, naming the
    // integer, and not as an invalid type.
    if (c != '-' && !(c >= '0' && c <= '9'))
        return reader.invalid_type("u32");
    auto const number = TRY(reader.read_number());
    switch (number.kind) {
    case json::Number::Kind::Unsigned:
        // Must come before the cast, which would wrap silently: 4294967295 is accepted, while
        // 4294967296 would become 0.
        if (number.unsigned_value > std::numeric_limits<std::uint32_t>::max())
            return reader.error_here(
                fmt::format("invalid value: integer `{}`, expected u32", number.unsigned_value));
        out = static_cast<std::uint32_t>(number.unsigned_value);
        return {};
    case json::Number::Kind::Negative:
        return reader.error_here(
            fmt::format("invalid value: integer `{}`, expected u32", number.negative_value));
    // Floats leave the switch for the type error below it; there is no rounding or truncation to
    // an integer.
    case json::Number::Kind::Float:
        break;
    }
    return reader.error_here(json::invalid_type_message(json::found_float(number.float_value), "u32"));
}

ErrorOr<void> read_text(json::Reader& reader, Source& out)
{
    out = TRY(source_from_json(reader));
    return {};
}

ErrorOr<void> read_value(json::Value const& value, std::string& out)
{
    auto const* text = value.if_string();
    if (!text)
        return value_invalid_type(value, "a string");
    // The parsed value is const and keeps its own text, so this is a copy.
    out = *text;
    return {};
}

ErrorOr<void> read_value(json::Value const& value, std::optional<std::string>& out)
{
    if (value.is_null()) {
        out.reset();
        return {};
    }
    auto const* text = value.if_string();
    if (!text)
        return value_invalid_type(value, "a string");
    out.emplace(*text);
    return {};
}

ErrorOr<void> read_value(json::Value const& value, bool& out)
{
    auto const* flag = value.if_bool();
    if (!flag)
        return value_invalid_type(value, "a boolean");
    out = *flag;
    return {};
}

ErrorOr<void> read_value(json::Value const& value, std::uint32_t& out)
{
    // Unsigned and negative integers are asked for separately, so both can be named in an "invalid
    // value" message. Everything else, floats included, falls through to the type error.
    if (auto const* number = value.if_unsigned()) {
        if (*number > std::numeric_limits<std::uint32_t>::max())
            return value_error(fmt::format("invalid value: integer `{}`, expected u32", *number));
        out = static_cast<std::uint32_t>(*number);
        return {};
    }
    if (auto const* number = value.if_negative())
        return value_error(fmt::format("invalid value: integer `{}`, expected u32", *number));
    return value_invalid_type(value, "u32");
}

ErrorOr<void> read_value(json::Value const& value, Source& out)
{
    out = TRY(source_from_value(value));
    return {};
}

void write_value(json::Writer& writer, std::string const& text)
{
    writer.string(text);
}

// write_record has already written the key when this runs, so an absent text must still produce a
// value.
void write_value(json::Writer& writer, std::optional<std::string> const& text)
{
    if (text)
        writer.string(*text);
    else
        writer.null();
}

void write_value(json::Writer& writer, std::optional<int> number)
{
    if (number)
        writer.signed_integer(*number);
    else
        writer.null();
}

void write_value(json::Writer& writer, bool flag)
{
    writer.boolean(flag);
}

void write_value(json::Writer& writer, std::uint32_t number)
{
    writer.unsigned_integer(number);
}

void write_value(json::Writer& writer, std::uint64_t number)
{
    writer.unsigned_integer(number);
}

// Written by name and not by enum number, so reordering the enum does not change the JSON.
void write_value(json::Writer& writer, Source source)
{
    writer.string(source_name(source));
}

}

namespace marl::records {

// The body is visible only in this file, so each type that other files use needs an instantiation
// line below, or the program will not link. A type also needs a read_value overload.
template<class T> ErrorOr<T> from_value(json::Value const& value)
{
    // The braces give plain types a defined start, such as false or 0.
    T out {};
    TRY(detail::read_value(value, out));
    return out;
}

template ErrorOr<std::string> from_value(json::Value const&);
template ErrorOr<std::optional<std::string>> from_value(json::Value const&);
template ErrorOr<bool> from_value(json::Value const&);
template ErrorOr<std::uint32_t> from_value(json::Value const&);
template ErrorOr<Source> from_value(json::Value const&);
template ErrorOr<std::vector<Source>> from_value(json::Value const&);
template ErrorOr<CuratedFile> from_value(json::Value const&);
template ErrorOr<std::vector<IconItem>> from_value(json::Value const&);

// Names are built from the inside out: a list of Source gives "Source" and then "Source[]", and an
// optional string gives "string | null".
template<class T> std::string page_type_name()
{
    return detail::PageType<T>::name();
}

// These are the same eight types as for from_value above; a type added to one list belongs in the
// other if both functions are used with it.
template std::string page_type_name<std::string>();
template std::string page_type_name<std::optional<std::string>>();
template std::string page_type_name<bool>();
template std::string page_type_name<std::uint32_t>();
template std::string page_type_name<Source>();
template std::string page_type_name<std::vector<Source>>();
template std::string page_type_name<CuratedFile>();
template std::string page_type_name<std::vector<IconItem>>();

void describe_records(json::Writer& writer)
{
    // The brackets are written here because each describe function adds only its own objects; the
    // order of the calls is the order in the array.
    writer.begin_array();
    detail::describe_catalog_records(writer);
    detail::describe_curated_records(writer);
    detail::describe_export_records(writer);
    detail::describe_icon_records(writer);
    detail::describe_listing_records(writer);
    detail::describe_shell_state_records(writer);
    detail::describe_update_offer_records(writer);
    writer.end_array();
}

}
