/*
 * Turns JSON text into a Value tree and back, and keeps object members sorted for lookup. Parsing
 * runs from parse_value through the recursive parse_one, which pulls tokens from one Reader and
 * returns at the first error; each finished object hands its members to the Object constructor.
 * Lookups, insertion and equality all depend on the sorted, duplicate-free order set up there.
 * Writing walks the same tree recursively and drives a Writer, so members come out in key order,
 * not in the order they were read.
 */
#include <json/Value.h>

#include <json/Found.h>
#include <json/Reader.h>
#include <json/Writer.h>

#include <algorithm>

namespace marl::json {

Object::Object() = default;
Object::Object(Object const&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(Object const&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

// Sorting once and then dropping duplicates costs less than calling set() per member, which would
// shift the vector on each insert. For b:1, a:2, b:3 the sort gives a:2, b:1, b:3, and the later b
// overwrites the earlier, leaving a:2, b:3.
Object::Object(std::vector<Member> members)
    : m_members(std::move(members))
{
    // Stable, so among equal keys the text order survives and the last one can be kept.
    std::stable_sort(
        m_members.begin(), m_members.end(), [](Member const& a, Member const& b) { return a.key < b.key; });
    std::vector<Member> unique;
    unique.reserve(m_members.size());
    for (auto& member : m_members) {
        if (!unique.empty() && unique.back().key == member.key)
            unique.back() = std::move(member);
        else
            unique.push_back(std::move(member));
    }
    m_members = std::move(unique);
}

// The binary search stops at the first key not less than the wanted one, so the key must still be
// compared: with keys a and c, looking for b lands on c and answers null. The pointer refers into
// the vector, and a later set() can invalidate it.
Value const* Object::find(std::string_view key) const
{
    auto const it = std::lower_bound(m_members.begin(), m_members.end(), key,
        [](Member const& member, std::string_view k) { return std::string_view(member.key) < k; });
    if (it == m_members.end() || it->key != key)
        return nullptr;
    return &it->value;
}

void Object::set(std::string key, Value value)
{
    // The position found is also where a new key belongs, so inserting there keeps the order that
    // find() relies on.
    auto const it = std::lower_bound(m_members.begin(), m_members.end(), key,
        [](Member const& member, std::string const& k) { return member.key < k; });
    if (it != m_members.end() && it->key == key)
        it->value = std::move(value);
    else
        m_members.insert(it, Member { std::move(key), std::move(value) });
}

bool Object::operator==(Object const& other) const
{
    // Since both sides are sorted and free of duplicates, comparing the vectors pairwise makes
    // equality independent of the order in which members were added.
    return m_members == other.m_members;
}

// Keeps each whole number in a single representation: 5 is stored as Unsigned here too, so it
// equals a parsed 5. Variants holding different alternatives never compare equal.
Value Value::from_signed(std::int64_t value)
{
    Value result;
    if (value >= 0)
        result.m_data.emplace<std::uint64_t>(static_cast<std::uint64_t>(value));
    else
        result.m_data.emplace<std::int64_t>(value);
    return result;
}

Value Value::from_float(double value)
{
    Value result;
    result.m_data.emplace<double>(value);
    return result;
}

Value const* Value::find(std::string_view key) const
{
    // A member whose value is JSON null still gives a non-null pointer, so callers can tell it
    // from an absent one.
    auto const* object = if_object();
    return object ? object->find(key) : nullptr;
}

std::string Value::to_json() const
{
    std::string out;
    Writer writer(out);
    write_value(*this, writer);
    return out;
}

std::string describe(Value const& value)
{
    // kind() is the variant's index cast to Kind, so the pointer dereferenced in each case is
    // non-null as long as Kind and the variant list their alternatives in the same order.
    switch (value.kind()) {
    case Value::Kind::Null:
        return std::string(FOUND_NULL);
    case Value::Kind::Bool:
        return found_bool(*value.if_bool());
    case Value::Kind::Unsigned:
        return found_unsigned(*value.if_unsigned());
    case Value::Kind::Negative:
        return found_negative(*value.if_negative());
    case Value::Kind::Float:
        return found_float(*value.if_float());
    case Value::Kind::String:
        return found_string(*value.if_string());
    case Value::Kind::Array:
        return std::string(FOUND_SEQUENCE);
    case Value::Kind::Object:
        return std::string(FOUND_MAP);
    }
    return {};
}

namespace {

// Recursive, but the reader stops at MAX_VALUE_DEPTH open containers, so the stack stays bounded.
ErrorOr<Value> parse_one(Reader& reader)
{
    // peek() skips whitespace but leaves the byte unread, so the read call chosen below starts at
    // the first byte of its token.
    int const c = reader.peek();
    switch (c) {
    case -1:
        return reader.error_at_next("EOF while parsing a value");
    case '"':
        // Copied into an owned string, because the reader's view lasts only until the next string
        // is read.
        return Value(std::string(TRY(reader.read_string())));
    case 'n':
        TRY(reader.read_null());
        return Value();
    case 't':
    case 'f':
        return Value(TRY(reader.read_bool()));
    case '[': {
        TRY(reader.begin_array());
        Array elements;
        bool first = true;
        while (TRY(reader.next_element(first)))
            elements.push_back(TRY(parse_one(reader)));
        reader.end_array();
        return Value(std::move(elements));
    }
    case '{': {
        TRY(reader.begin_object());
        std::vector<Member> members;
        bool first = true;
        while (TRY(reader.next_member(first))) {
            // The key needs its own copy before the value is parsed, as any string inside that
            // value would end the view's validity.
            std::string key(TRY(reader.read_key()));
            TRY(reader.read_colon());
            // Named first: leaving a braced initializer through TRY would skip the key's destructor.
            auto value = TRY(parse_one(reader));
            members.push_back(Member { std::move(key), std::move(value) });
        }
        reader.end_object();
        // Members are still in text order with repeats here; the constructor sorts them and keeps
        // the last of each key.
        return Value(Object(std::move(members)));
    }
    default:
        break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        auto const number = TRY(reader.read_number());
        switch (number.kind) {
        case Number::Kind::Unsigned:
            return Value(number.unsigned_value);
        case Number::Kind::Negative:
            return Value::from_signed(number.negative_value);
        case Number::Kind::Float:
            return Value::from_float(number.float_value);
        }
    }
    return reader.error_at_next("expected value");
}

}

ErrorOr<Value> parse_value(std::string_view text)
{
    Reader reader(text, Input::Text, MAX_VALUE_DEPTH);
    // Held in a variable so that finish() can still reject the document: "1 2" parses a 1 and then
    // fails on the trailing characters.
    auto value = TRY(parse_one(reader));
    TRY(reader.finish());
    return value;
}

// Recurses one level per nested container. Commas, colons and indentation are left to the writer,
// which tracks them from the order of these calls.
void write_value(Value const& value, Writer& writer)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        writer.null();
        return;
    case Value::Kind::Bool:
        writer.boolean(*value.if_bool());
        return;
    case Value::Kind::Unsigned:
        writer.unsigned_integer(*value.if_unsigned());
        return;
    case Value::Kind::Negative:
        writer.signed_integer(*value.if_negative());
        return;
    case Value::Kind::Float:
        writer.floating(*value.if_float());
        return;
    case Value::Kind::String:
        writer.string(*value.if_string());
        return;
    case Value::Kind::Array:
        writer.begin_array();
        for (auto const& element : *value.if_array())
            write_value(element, writer);
        writer.end_array();
        return;
    case Value::Kind::Object:
        writer.begin_object();
        for (auto const& member : *value.if_object()) {
            // Each key must be followed directly by exactly one value, since the writer lets that
            // value skip its separator.
            writer.key(member.key);
            write_value(member.value, writer);
        }
        writer.end_object();
        return;
    }
}

}
