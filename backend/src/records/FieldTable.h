#pragma once

// The one description of each record in JSON: its type name and its fields in key order, each with
// its key, whether it may be left out, and how its value is read from text, read from a parsed value
// and written. The generic readers and the writer below turn a table into each direction, so a field
// added to a table is read and written alike. Internal to records/.

#include <core/Error.h>
#include <json/Reader.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <records/CatalogAnswers.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/Package.h>
#include <records/ScoopExport.h>
#include <records/ShellState.h>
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

// The directions a field takes part in. A record read only from text, or only written, leaves the
// others out.
enum Direction : unsigned {
    FromText = 1,
    FromValue = 2,
    ToJson = 4,
    AllDirections = FromText | FromValue | ToJson,
};

template<class R> struct Field {
    std::string_view key;
    Presence presence;
    ErrorOr<void> (*from_text)(json::Reader&, R&);
    ErrorOr<void> (*from_value)(json::Value const&, R&);
    void (*to_json)(json::Writer&, R const&);
    // The type of the value as the page writes it, e.g. "string | null" or "CuratedApp[]".
    std::string (*page_type)();
};

// The page's name for the type of a field's value; a record nested in another is named as its type.
template<class T> struct PageType;
template<> struct PageType<std::string> {
    static std::string name() { return "string"; }
};
template<> struct PageType<bool> {
    static std::string name() { return "boolean"; }
};
template<> struct PageType<std::uint32_t> {
    static std::string name() { return "number"; }
};
template<> struct PageType<std::uint64_t> {
    static std::string name() { return "number"; }
};
template<> struct PageType<int> {
    static std::string name() { return "number"; }
};
template<> struct PageType<Source> {
    static std::string name() { return "Source"; }
};
template<> struct PageType<OutputStream> {
    static std::string name() { return "'stdout' | 'stderr'"; }
};
template<class T> struct PageType<std::optional<T>> {
    static std::string name() { return PageType<T>::name() + " | null"; }
};
template<class T> struct PageType<std::vector<T>> {
    static std::string name() { return PageType<T>::name() + "[]"; }
};
template<> struct PageType<Package> {
    static std::string name() { return "Package"; }
};
template<> struct PageType<CuratedFile> {
    static std::string name() { return "CuratedFile"; }
};
template<> struct PageType<CuratedCategory> {
    static std::string name() { return "CuratedCategory"; }
};
template<> struct PageType<CuratedApp> {
    static std::string name() { return "CuratedApp"; }
};
template<> struct PageType<CuratedVariant> {
    static std::string name() { return "CuratedVariant"; }
};
template<> struct PageType<IconItem> {
    static std::string name() { return "IconItem"; }
};
template<> struct PageType<ExportApp> {
    static std::string name() { return "ExportApp"; }
};
template<> struct PageType<ShellNotification> {
    static std::string name() { return "ShellNotification"; }
};
template<> struct PageType<ShellWindow> {
    static std::string name() { return "ShellWindow"; }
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

// Field value writers, the counterparts of the readers; an absent text or number is written as null.
void write_value(json::Writer& writer, std::string const& text);
void write_value(json::Writer& writer, std::optional<std::string> const& text);
void write_value(json::Writer& writer, std::optional<int> number);
void write_value(json::Writer& writer, bool flag);
void write_value(json::Writer& writer, std::uint32_t number);
void write_value(json::Writer& writer, std::uint64_t number);
void write_value(json::Writer& writer, Source source);
void write_value(json::Writer& writer, CuratedFile const& file);
void write_value(json::Writer& writer, CuratedCategory const& category);
void write_value(json::Writer& writer, CuratedApp const& app);
void write_value(json::Writer& writer, CuratedVariant const& variant);
void write_value(json::Writer& writer, Package const& package);
void write_value(json::Writer& writer, OutputStream stream);
void write_value(json::Writer& writer, ShellWindow const& window);
void write_value(json::Writer& writer, ShellNotification const& notification);

template<class T> void write_value(json::Writer& writer, std::vector<T> const& list)
{
    writer.begin_array();
    for (auto const& element : list)
        write_value(writer, element);
    writer.end_array();
}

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
    using Value = T;
};

// The field that `key` names, for the directions given.
template<auto Member, unsigned Directions = AllDirections>
constexpr Field<typename MemberOf<Member>::Record> field(std::string_view key, Presence presence)
{
    using R = typename MemberOf<Member>::Record;
    Field<R> result { key, presence, nullptr, nullptr, nullptr,
        [] { return PageType<typename MemberOf<Member>::Value>::name(); } };
    if constexpr ((Directions & FromText) != 0)
        result.from_text = [](json::Reader& reader, R& record) { return read_text(reader, record.*Member); };
    if constexpr ((Directions & FromValue) != 0)
        result.from_value
            = [](json::Value const& value, R& record) { return read_value(value, record.*Member); };
    if constexpr ((Directions & ToJson) != 0)
        result.to_json = [](json::Writer& writer, R const& record) { write_value(writer, record.*Member); };
    return result;
}

// A field of a record that is only ever read from text.
template<auto Member>
constexpr Field<typename MemberOf<Member>::Record> text_field(std::string_view key, Presence presence)
{
    return field<Member, FromText>(key, presence);
}

// A field of a record that is only ever read from a parsed value.
template<auto Member>
constexpr Field<typename MemberOf<Member>::Record> value_field(std::string_view key, Presence presence)
{
    return field<Member, FromValue>(key, presence);
}

// A field of a record that is only ever written.
template<auto Member> constexpr Field<typename MemberOf<Member>::Record> written_field(std::string_view key)
{
    return field<Member, ToJson>(key, Presence::Required);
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

// Writes one record as an object, every field of the table in its order.
template<class R, std::size_t N>
void write_record(json::Writer& writer, Shape<R, N> const& shape, R const& record)
{
    writer.begin_object();
    for (auto const& field : shape.fields) {
        writer.key(field.key);
        field.to_json(writer, record);
    }
    writer.end_object();
}

// The table itself as data: {"name","fields":[{"key","presence","type","read","written"}]}, for
// those that hold the page's types against the records.
template<class R, std::size_t N> void describe_shape(json::Writer& writer, Shape<R, N> const& shape)
{
    writer.begin_object();
    writer.key("name");
    writer.string(shape.name);
    writer.key("fields");
    writer.begin_array();
    for (auto const& field : shape.fields) {
        writer.begin_object();
        writer.key("key");
        writer.string(field.key);
        writer.key("presence");
        writer.string(field.presence == Presence::Required ? "required"
                : field.presence == Presence::Optional     ? "optional"
                                                           : "defaulted");
        writer.key("type");
        writer.string(field.page_type());
        writer.key("read");
        writer.boolean(field.from_text != nullptr || field.from_value != nullptr);
        writer.key("written");
        writer.boolean(field.to_json != nullptr);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

// Each source file's tables, described in the order they are defined.
void describe_catalog_records(json::Writer& writer);
void describe_curated_records(json::Writer& writer);
void describe_export_records(json::Writer& writer);
void describe_icon_records(json::Writer& writer);
void describe_listing_records(json::Writer& writer);
void describe_shell_state_records(json::Writer& writer);
void describe_update_offer_records(json::Writer& writer);

// One record as a compact document.
template<class R, std::size_t N> std::string record_to_json(Shape<R, N> const& shape, R const& record)
{
    std::string out;
    json::Writer writer(out);
    write_record(writer, shape, record);
    return out;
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
