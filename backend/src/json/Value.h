#pragma once

#include <core/Error.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace marl::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// An object's members, each key once, kept in ascending byte order of the keys.
class Object {
public:
    // Member is still incomplete here, so everything that creates or destroys the vector is
    // defined in Value.cpp (C++20's constexpr vector makes clang instantiate inline ones at once).
    Object();
    // Takes members in any order; of a repeated key the one that came last is kept.
    explicit Object(std::vector<Member> members);
    Object(Object const&);
    Object(Object&&) noexcept;
    Object& operator=(Object const&);
    Object& operator=(Object&&) noexcept;
    ~Object();

    std::size_t size() const;
    bool empty() const;
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;

    Value const* find(std::string_view key) const;
    // Sets `key` to `value`, replacing an earlier value of that key.
    void set(std::string key, Value value);

    bool operator==(Object const&) const;

private:
    std::vector<Member> m_members;
};

// A parsed JSON value. Numbers keep the class they were written in: a whole number from 0 to
// 2^64-1 is Unsigned, one from -2^63 to -1 is Negative, and anything else (a fraction, an exponent,
// -0, or an integer outside both ranges) is Float, so 5.0 stays a float.
class Value {
public:
    enum class Kind {
        Null,
        Bool,
        Unsigned,
        Negative,
        Float,
        String,
        Array,
        Object,
    };

    Value() = default;
    Value(std::nullptr_t) { }
    explicit Value(bool value)
        : m_data(value)
    {
    }
    explicit Value(std::uint64_t value)
        : m_data(value)
    {
    }
    // A negative integer; values of 0 and above are stored as Unsigned.
    static Value from_signed(std::int64_t value);
    static Value from_float(double value);
    explicit Value(std::string value)
        : m_data(std::move(value))
    {
    }
    explicit Value(char const* value)
        : m_data(std::string(value))
    {
    }
    explicit Value(Array value)
        : m_data(std::move(value))
    {
    }
    explicit Value(Object value)
        : m_data(std::move(value))
    {
    }

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_number() const
    {
        return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float;
    }

    // Each answers null when the value is of another kind.
    bool const* if_bool() const { return std::get_if<bool>(&m_data); }
    std::uint64_t const* if_unsigned() const { return std::get_if<std::uint64_t>(&m_data); }
    std::int64_t const* if_negative() const { return std::get_if<std::int64_t>(&m_data); }
    double const* if_float() const { return std::get_if<double>(&m_data); }
    std::string const* if_string() const { return std::get_if<std::string>(&m_data); }
    Array const* if_array() const { return std::get_if<Array>(&m_data); }
    Object const* if_object() const { return std::get_if<Object>(&m_data); }
    Array* if_array() { return std::get_if<Array>(&m_data); }
    Object* if_object() { return std::get_if<Object>(&m_data); }

    // The member `key` of an object; null when absent or when this is not an object.
    Value const* find(std::string_view key) const;

    // Compact JSON text of the value (object members in key order).
    std::string to_json() const;

    bool operator==(Value const&) const = default;

private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
        m_data;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(Member const&) const = default;
};

inline std::size_t Object::size() const
{
    return m_members.size();
}
inline bool Object::empty() const
{
    return m_members.empty();
}
inline std::vector<Member>::const_iterator Object::begin() const
{
    return m_members.begin();
}
inline std::vector<Member>::const_iterator Object::end() const
{
    return m_members.end();
}

// The wording of a value in "invalid type" messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(Value const& value);

// Parses one JSON document (whitespace around it allowed) into a value. Arrays and objects may nest
// at most MAX_VALUE_DEPTH deep, so hostile input cannot exhaust the stack. Errors carry
// " at line {L} column {C}".
inline constexpr unsigned MAX_VALUE_DEPTH = 128;
ErrorOr<Value> parse_value(std::string_view text);

class Writer;
void write_value(Value const& value, Writer& writer);

}
