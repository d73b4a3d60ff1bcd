#pragma once

#include <core/Error.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marl::json {

// Text input is already known to be valid UTF-8; in byte input every string is checked as it is
// read or skipped.
enum class Input {
    Text,
    Bytes,
};

struct Number {
    enum class Kind {
        Unsigned,
        Negative,
        Float,
    };
    Kind kind { Kind::Unsigned };
    std::uint64_t unsigned_value { 0 };
    std::int64_t negative_value { 0 };
    double float_value { 0 };
};

// A pull reader over one JSON document. Nothing is tokenised ahead: the caller peeks at the next
// byte and reads the token it expects. Positions are worked out only when an error is made, as
// " at line L column C" counting bytes up to and including a reference byte: the byte at which a
// syntax fault was found (the last byte at end of input), or the last byte read for a content fault.
class Reader {
public:
    static constexpr unsigned MAX_DEPTH = 128;

    explicit Reader(std::string_view input, Input kind = Input::Text, unsigned max_depth = MAX_DEPTH)
        : m_input(input)
        , m_kind(kind)
        , m_max_depth(max_depth)
    {
    }

    // Skips whitespace and answers the next byte (0 to 255), or -1 at the end of the input.
    int peek()
    {
        while (m_pos < m_input.size()) {
            char const c = m_input[m_pos];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return static_cast<unsigned char>(c);
            ++m_pos;
        }
        return -1;
    }
    // Consumes the byte that peek() answered.
    void advance() { ++m_pos; }

    // An error whose reference byte is the last byte consumed.
    Error error_here(std::string_view message) const;
    // An error whose reference byte is the next unread byte, or the last byte at the end of input.
    Error error_at_next(std::string_view message) const;

    // "invalid type: {found}, expected {expected}" for the value at the reader's place: the
    // value's token is read first (so a malformed one gives its own syntax message), and the
    // reference byte is its last byte, or the byte before an opening bracket or brace.
    Error invalid_type(std::string_view expected);

    // Arrays: after peek() answered '['. next_element answers whether an element follows and leaves
    // the reader at it; at false the reader stands at ']', which end_array consumes.
    ErrorOr<void> begin_array();
    ErrorOr<bool> next_element(bool& first);
    void end_array();
    // After the last element that a fixed-length array may hold: ']' must come; a further element
    // gives "trailing characters" at its first byte.
    ErrorOr<void> expect_array_end();

    // Objects: after peek() answered '{'. next_member answers whether a member follows, leaving the
    // reader at its key; read_key then answers the unescaped key and read_colon the colon.
    ErrorOr<void> begin_object();
    ErrorOr<bool> next_member(bool& first);
    ErrorOr<std::string_view> read_key() { return scan_string(Decode::Yes, m_kind == Input::Bytes); }
    ErrorOr<void> read_colon();
    void end_object();

    // Scalars, at the first byte of their token. A string view stays valid until the next string
    // is read.
    ErrorOr<std::string_view> read_string() { return scan_string(Decode::Yes, m_kind == Input::Bytes); }
    ErrorOr<Number> read_number();
    ErrorOr<bool> read_bool();
    ErrorOr<void> read_null();

    // Skips one well-formed value of any depth without recursion. In byte input its strings (keys
    // included) are checked for UTF-8 as read strings are; its numbers only for their syntax.
    ErrorOr<void> skip_value();

    // After the document's value: whitespace only, else "trailing characters".
    ErrorOr<void> finish();

    std::size_t position() const { return m_pos; }
    Input input_kind() const { return m_kind; }

private:
    enum class Decode {
        No,
        Yes,
    };
    ErrorOr<std::string_view> scan_string(Decode decode, bool check_utf8);
    ErrorOr<void> scan_number_syntax(bool& is_integer);
    ErrorOr<void> read_literal(std::string_view literal);
    ErrorOr<void> enter();
    Error error_at(std::size_t consumed, std::string_view message) const;

    std::string_view m_input;
    std::size_t m_pos { 0 };
    Input m_kind;
    unsigned m_depth { 0 };
    unsigned m_max_depth;
    std::string m_scratch;
};

}
