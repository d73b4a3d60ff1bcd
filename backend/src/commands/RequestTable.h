#pragma once

// The one reader of what a call hands over: a request is a table of keys, each with the kind of its
// value, read in order into the request's fields. Every failure is the call's answer, "invalid args
// `{key}` for command `{command}`: {reason}"; the first key that cannot be read is the one named and
// the rest are not read. The same tables describe the requests to the page.

#include <commands/Call.h>
#include <core/Error.h>
#include <json/Value.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/Source.h>
#include <records/Values.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace marl::commands {

// What a request's table reads: the name of the call, which every failure names, and its arguments
// object, or none for a call that carried raw bytes.
struct ArgumentsView {
    std::string_view command;
    json::Object const* object { nullptr };
};

// A command's arguments as its body receives them.
struct Arguments {
    std::string command;
    Payload payload;

    ArgumentsView view() const;
};

// The kinds of value a request's key holds, as the page sends them.
enum class ArgType {
    Text,
    // A text handed to a program as one of its arguments: one holding a NUL is refused.
    ProgramText,
    // Absent or null both mean none.
    OptionalText,
    Flag,
    Count,
    Source,
    Sources,
    CuratedFile,
    IconItems,
};

// The C++ type a key of each kind is read into.
template<ArgType> struct KindValue;
template<> struct KindValue<ArgType::Text> {
    using Type = std::string;
};
template<> struct KindValue<ArgType::ProgramText> {
    using Type = std::string;
};
template<> struct KindValue<ArgType::OptionalText> {
    using Type = std::optional<std::string>;
};
template<> struct KindValue<ArgType::Flag> {
    using Type = bool;
};
template<> struct KindValue<ArgType::Count> {
    using Type = std::uint32_t;
};
template<> struct KindValue<ArgType::Source> {
    using Type = records::Source;
};
template<> struct KindValue<ArgType::Sources> {
    using Type = std::vector<records::Source>;
};
template<> struct KindValue<ArgType::CuratedFile> {
    using Type = records::CuratedFile;
};
template<> struct KindValue<ArgType::IconItems> {
    using Type = std::vector<records::IconItem>;
};

// One key of a request and the kind of its value: the page's name for the kind's value type, and
// the page's own name for it where the page names a narrower one (a text that is one of a few words).
struct RequestField {
    std::string_view key;
    ArgType type;
    std::string (*value_type)();
    std::string_view page_name;
};

// The type of a key's value as the page writes it (e.g. "string | null", "Source[]").
std::string page_type(RequestField const& field);

// "invalid args `{key}` for command `{command}`: {reason}".
Error argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The value of `key`, or why there is none to read; null for an absent key that may be left out.
ErrorOr<json::Value const*> argument_value(ArgumentsView args, std::string_view key, bool may_be_absent);

// Refuses a text holding a NUL, which a program would read only up to the NUL.
ErrorOr<void> check_program_text(ArgumentsView args, std::string_view key, std::string const& text);

// The key `key` read as a value of kind Type.
template<ArgType Type>
ErrorOr<typename KindValue<Type>::Type> read_argument(ArgumentsView args, std::string_view key)
{
    using Value = typename KindValue<Type>::Type;
    auto const* given = TRY(argument_value(args, key, Type == ArgType::OptionalText));
    if (!given)
        return Value {};
    auto value = records::from_value<Value>(*given);
    if (value.is_error())
        return argument_error(args.command, key, value.error().message);
    if constexpr (Type == ArgType::ProgramText)
        TRY(check_program_text(args, key, value.value()));
    return value;
}

// One key of a request of type R: its description and how its value is read into R.
template<class R> struct RequestKey {
    RequestField field;
    ErrorOr<void> (*read)(ArgumentsView args, std::string_view key, R&);
};

template<auto Member> struct RequestOf;
template<class R, class T, T R::*Member> struct RequestOf<Member> {
    using Type = R;
    using Value = T;
};

// The key `key` of kind Type, read into Member, whose type must be the kind's.
template<auto Member, ArgType Type, class R = typename RequestOf<Member>::Type>
constexpr RequestKey<R> request_key(std::string_view key, std::string_view page_name = {})
{
    static_assert(std::is_same_v<typename RequestOf<Member>::Value, typename KindValue<Type>::Type>,
        "a request's field holds a value of its key's kind");
    return { { key, Type, records::page_type_name<typename KindValue<Type>::Type>, page_name },
        [](ArgumentsView args, std::string_view name, R& request) -> ErrorOr<void> {
            request.*Member = TRY(read_argument<Type>(args, name));
            return {};
        } };
}

// A request's keys in the order they are read: the first that cannot be read is the answer.
template<class R, std::size_t N> struct RequestTable {
    std::array<RequestKey<R>, N> keys;
    std::array<RequestField, N> fields;

    constexpr explicit RequestTable(std::array<RequestKey<R>, N> given)
        : keys(given)
        , fields()
    {
        for (std::size_t i = 0; i < N; ++i)
            fields[i] = keys[i].field;
    }

    ErrorOr<R> read(ArgumentsView args) const
    {
        R request {};
        for (auto const& key : keys)
            TRY(key.read(args, key.field.key, request));
        return request;
    }

    ErrorOr<R> read(Arguments const& args) const { return read(args.view()); }
};

}
