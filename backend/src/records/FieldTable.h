#pragma once

// The one description of each record read from JSON: its type name and its fields in declaration
// order, each with its key, whether it may be left out, and how its value is read from text and from
// a parsed value. The generic readers below turn a table into both readers. Internal to records/.

#include <core/Error.h>
#include <json/Reader.h>
#include <json/Value.h>
#include <records/Args.h>
#include <records/CatalogAnswers.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/ScoopExport.h>
#include <records/SourceJson.h>

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::records::detail {

enum class Presence {
    // Must be given in both forms.
    Required,
    // May be left out of the object form (then absent); must be given in the array form.
    Optional,
    // May be left out of either form, trailing positions of the array form included.
    Defaulted,
};

template<class R> struct Field {
    std::string_view key;
    Presence presence;
    ErrorOr<void> (*from_text)(json::Reader&, R&);
    ErrorOr<void> (*from_value)(json::Value const&, R&);
};

template<class R, std::size_t N> struct Shape {
    std::string_view name;
    std::array<Field<R>, N> fields;

    // The index of the field that `key` names (byte for byte, case-sensitive), or N.
    constexpr std::size_t find(std::string_view key) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].key == key)
                return i;
        }
        return N;
    }
};

// Field value readers, one overload per field type; the record overloads are defined with their
// tables.
ErrorOr<void> read_text(json::Reader& reader, std::string& out);
ErrorOr<void> read_text(json::Reader& reader, std::optional<std::string>& out);
ErrorOr<void> read_text(json::Reader& reader, bool& out);
ErrorOr<void> read_text(json::Reader& reader, std::uint32_t& out);
ErrorOr<void> read_text(json::Reader& reader, Source& out);
ErrorOr<void> read_text(json::Reader& reader, CuratedFile& out);
ErrorOr<void> read_text(json::Reader& reader, CuratedCategory& out);
ErrorOr<void> read_text(json::Reader& reader, CuratedApp& out);
ErrorOr<void> read_text(json::Reader& reader, CuratedVariant& out);
ErrorOr<void> read_text(json::Reader& reader, ExportApp& out);

ErrorOr<void> read_value(json::Value const& value, std::string& out);
ErrorOr<void> read_value(json::Value const& value, std::optional<std::string>& out);
ErrorOr<void> read_value(json::Value const& value, bool& out);
ErrorOr<void> read_value(json::Value const& value, std::uint32_t& out);
ErrorOr<void> read_value(json::Value const& value, Source& out);
ErrorOr<void> read_value(json::Value const& value, CuratedFile& out);
ErrorOr<void> read_value(json::Value const& value, CuratedCategory& out);
ErrorOr<void> read_value(json::Value const& value, CuratedApp& out);
ErrorOr<void> read_value(json::Value const& value, CuratedVariant& out);
ErrorOr<void> read_value(json::Value const& value, IconItem& out);

template<class T> ErrorOr<void> read_text(json::Reader& reader, std::vector<T>& list)
{
    if (reader.peek() != '[')
        return reader.invalid_type("a sequence");
    TRY(reader.begin_array());
    bool first = true;
    while (TRY(reader.next_element(first))) {
        list.emplace_back();
        TRY(read_text(reader, list.back()));
    }
    reader.end_array();
    return {};
}

Error value_error(std::string message);
Error value_invalid_type(json::Value const& value, std::string_view expected);

template<class T> ErrorOr<void> read_value(json::Value const& value, std::vector<T>& list)
{
    auto const* elements = value.if_array();
    if (!elements)
        return value_invalid_type(value, "a sequence");
    list.reserve(elements->size());
    for (auto const& element : *elements) {
        list.emplace_back();
        TRY(read_value(element, list.back()));
    }
    return {};
}

template<auto Member> struct MemberOf;
template<class R, class T, T R::*Member> struct MemberOf<Member> {
    using Record = R;
};

template<auto Member>
constexpr Field<typename MemberOf<Member>::Record> field(std::string_view key, Presence presence)
{
    using R = typename MemberOf<Member>::Record;
    return Field<R> {
        key,
        presence,
        [](json::Reader& reader, R& record) { return read_text(reader, record.*Member); },
        [](json::Value const& value, R& record) { return read_value(value, record.*Member); },
    };
}

// A field of a record that is only ever read from text.
template<auto Member>
constexpr Field<typename MemberOf<Member>::Record> text_field(std::string_view key, Presence presence)
{
    using R = typename MemberOf<Member>::Record;
    return Field<R> {
        key,
        presence,
        [](json::Reader& reader, R& record) { return read_text(reader, record.*Member); },
        nullptr,
    };
}

// A field of a record that is only ever read from a parsed value.
template<auto Member>
constexpr Field<typename MemberOf<Member>::Record> value_field(std::string_view key, Presence presence)
{
    using R = typename MemberOf<Member>::Record;
    return Field<R> {
        key,
        presence,
        nullptr,
        [](json::Value const& value, R& record) { return read_value(value, record.*Member); },
    };
}

template<class R, std::size_t N> std::string length_message(Shape<R, N> const& shape, std::size_t length)
{
    return fmt::format("invalid length {}, expected struct {} with {} {}", length, shape.name, N,
        N == 1 ? "element" : "elements");
}

template<class R, std::size_t N> bool may_end_at(Shape<R, N> const& shape, std::size_t index)
{
    for (std::size_t i = index; i < N; ++i) {
        if (shape.fields[i].presence != Presence::Defaulted)
            return false;
    }
    return true;
}

// Reads one record at the reader's place, in the object or the array form.
template<class R, std::size_t N>
ErrorOr<void> read_record(json::Reader& reader, Shape<R, N> const& shape, R& record)
{
    static_assert(N <= 32);
    int const c = reader.peek();
    if (c == '{') {
        TRY(reader.begin_object());
        std::uint32_t seen = 0;
        bool first = true;
        while (TRY(reader.next_member(first))) {
            auto const key = TRY(reader.read_key());
            auto const index = shape.find(key);
            if (index == N) {
                TRY(reader.read_colon());
                TRY(reader.skip_value());
                continue;
            }
            auto const bit = std::uint32_t { 1 } << index;
            if (seen & bit)
                return reader.error_here(fmt::format("duplicate field `{}`", shape.fields[index].key));
            seen |= bit;
            TRY(reader.read_colon());
            TRY(shape.fields[index].from_text(reader, record));
        }
        reader.end_object();
        for (std::size_t i = 0; i < N; ++i) {
            if (shape.fields[i].presence == Presence::Required && !(seen & (std::uint32_t { 1 } << i)))
                return reader.error_here(fmt::format("missing field `{}`", shape.fields[i].key));
        }
        return {};
    }
    if (c == '[') {
        TRY(reader.begin_array());
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            if (!TRY(reader.next_element(first))) {
                reader.end_array();
                if (!may_end_at(shape, i))
                    return reader.error_here(length_message(shape, i));
                return {};
            }
            TRY(shape.fields[i].from_text(reader, record));
        }
        return reader.expect_array_end();
    }
    return reader.invalid_type(fmt::format("struct {}", shape.name));
}

// Reads one record from a parsed value: object members in key order, no positions.
template<class R, std::size_t N>
ErrorOr<void> read_record(json::Value const& value, Shape<R, N> const& shape, R& record)
{
    static_assert(N <= 32);
    if (auto const* object = value.if_object()) {
        std::uint32_t seen = 0;
        for (auto const& member : *object) {
            auto const index = shape.find(member.key);
            if (index == N)
                continue;
            seen |= std::uint32_t { 1 } << index;
            TRY(shape.fields[index].from_value(member.value, record));
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (shape.fields[i].presence == Presence::Required && !(seen & (std::uint32_t { 1 } << i)))
                return value_error(fmt::format("missing field `{}`", shape.fields[i].key));
        }
        return {};
    }
    if (auto const* elements = value.if_array()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= elements->size()) {
                if (!may_end_at(shape, i))
                    return value_error(length_message(shape, elements->size()));
                return {};
            }
            TRY(shape.fields[i].from_value((*elements)[i], record));
        }
        if (elements->size() > N)
            return value_error(
                fmt::format("invalid length {}, expected fewer elements in array", elements->size()));
        return {};
    }
    return value_invalid_type(value, fmt::format("struct {}", shape.name));
}

// A whole document holding exactly one record.
template<class R, std::size_t N>
ErrorOr<R> read_document(std::string_view document, json::Input input, Shape<R, N> const& shape)
{
    json::Reader reader(document, input);
    R record;
    TRY(read_record(reader, shape, record));
    TRY(reader.finish());
    return record;
}

}
