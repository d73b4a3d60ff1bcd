/*
 * Reads JSON by pulling: the caller asks for the value it expects, and a cursor, m_pos, moves over
 * the input without building a tree. Containers are walked by a begin call, then next_element or
 * next_member before each item, then the matching end call; finish checks that nothing follows the
 * last value. Strings come back as views, either of the input or of the shared buffer m_scratch.
 * Several methods rely on the caller having peeked, and read the byte at the cursor without a
 * bounds check. Errors carry a line and column, which are worked out only when an error is made.
 */
#include <json/Reader.h>

#include <core/Utf8.h>
#include <json/Found.h>

#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <system_error>

namespace marl::json {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Writes one to four bytes by the size of the code point: U+00E9 becomes 0xC3 0xA9. It does not
// check for surrogates; scan_string rejects lone ones and joins pairs before calling.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// The decimal exponent of a number token's leading significant digit, used only to tell an
// overflow from an underflow. Saturates instead of overflowing on absurd exponents.
long long magnitude_exponent(std::string_view token)
{
    // The token has already passed scan_number_syntax, so it is not empty and an "e" has at least
    // one digit after it.
    std::size_t i = token[0] == '-' ? 1 : 0;
    long long integer_digits = 0;
    // The minimum value stands for "no nonzero digit seen yet".
    long long first_significant = std::numeric_limits<long long>::min();
    long long position = 0;
    for (; i < token.size() && is_digit(token[i]); ++i, ++integer_digits, ++position) {
        if (token[i] != '0' && first_significant == std::numeric_limits<long long>::min())
            first_significant = position;
    }
    if (i < token.size() && token[i] == '.') {
        // Positions keep counting past the point while integer_digits stays put; their difference
        // gives the power of ten.
        for (++i; i < token.size() && is_digit(token[i]); ++i, ++position) {
            if (token[i] != '0' && first_significant == std::numeric_limits<long long>::min())
                first_significant = position;
        }
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (token[i] == '+' || token[i] == '-')
            negative = token[i++] == '-';
        for (; i < token.size(); ++i) {
            // Digits past this bound are dropped, so the exponent stays below ten thousand million
            // and the sum at the end cannot overflow.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (token[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // A token of zeros only has no leading digit, so it must never look like an overflow.
    if (first_significant == std::numeric_limits<long long>::min())
        return std::numeric_limits<long long>::min();
    // For "123.4e5" this is 3 - 1 - 0 + 5 = 7; for "0.001e2" it is 1 - 1 - 3 + 2 = -1, which
    // matches 0.1.
    return integer_digits - 1 - first_significant + exponent;
}

}

Error Reader::error_at(std::size_t consumed, std::string_view message) const
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    char const* const data = m_input.data();
    for (std::size_t i = 0; i < consumed;) {
        auto const* found = static_cast<char const*>(std::memchr(data + i, '\n', consumed - i));
        if (!found)
            break;
        ++line;
        i = static_cast<std::size_t>(found - data) + 1;
        line_start = i;
    }
    return Error::formatted(
        ErrorKind::InvalidArgument, "{} at line {} column {}", message, line, consumed - line_start);
}

// Leaves the byte under the cursor out of the column, which suits a complaint about something
// already read.
Error Reader::error_here(std::string_view message) const
{
    return error_at(m_pos, message);
}

// Counts the byte under the cursor too, so the column names the offending byte; at the end of
// input there is none to add.
Error Reader::error_at_next(std::string_view message) const
{
    return error_at(m_pos < m_input.size() ? m_pos + 1 : m_input.size(), message);
}

// The cursor must be on the opening quote; on success it ends just past the closing one. With
// Decode::No the view shows the raw text, escapes included. With Decode::Yes it shows the input
// when there was no escape, else m_scratch, and then it holds only until the next string with an
// escape is decoded.
ErrorOr<std::string_view> Reader::scan_string(Decode decode, bool check_utf8)
{
    std::size_t const start = ++m_pos;
    std::size_t const size = m_input.size();
    char const* const data = m_input.data();
    std::size_t i = start;

    // Most strings have no escape: answer a view of the input itself.
    for (;; ++i) {
        if (i >= size) {
            m_pos = size;
            return error_at(size, "EOF while parsing a string");
        }
        auto const c = static_cast<unsigned char>(data[i]);
        if (c == '"') {
            std::string_view const text(data + start, i - start);
            m_pos = i + 1;
            if (check_utf8 && !is_valid_utf8(text))
                return error_here("invalid unicode code point");
            return text;
        }
        if (c == '\\')
            break;
        if (c < 0x20) {
            m_pos = i;
            return error_at(i + 1, "control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    bool const decoding = decode == Decode::Yes;
    // Overwrites what an earlier decoded string left here, and starts with the plain text before
    // the first escape.
    if (decoding)
        m_scratch.assign(data + start, i - start);
    auto const eof = [&]() -> Error {
        m_pos = size;
        return error_at(size, "EOF while parsing a string");
    };
    // Reads four hex digits at `at`; answers the value or an error.
    auto const read_hex = [&](std::size_t at) -> ErrorOr<std::uint32_t> {
        std::uint32_t value = 0;
        // Each digit is checked against the end separately, so a bad digit before the end is
        // reported as an invalid escape and not as EOF. The digits 00e9 add up to 14 * 16 + 9 =
        // 233.
        for (std::size_t k = at; k < at + 4; ++k) {
            if (k >= size)
                return eof();
            int const digit = hex_digit_value(data[k]);
            if (digit < 0) {
                m_pos = k;
                return error_at(k + 1, "invalid escape");
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    };

    // `run` is the start of plain text not yet copied. Such text is appended in one piece at the
    // next escape or at the closing quote.
    std::size_t run = i;
    for (;;) {
        if (i >= size)
            return eof();
        auto const c = static_cast<unsigned char>(data[i]);
        if (c == '"') {
            if (decoding)
                m_scratch.append(data + run, i - run);
            std::string_view const raw(data + start, i - start);
            m_pos = i + 1;
            // Escapes are ASCII, so checking the raw text checks the decoded text.
            if (check_utf8 && !is_valid_utf8(raw))
                return error_here("invalid unicode code point");
            if (decoding)
                return std::string_view(m_scratch);
            return raw;
        }
        if (c < 0x20) {
            m_pos = i;
            return error_at(i + 1, "control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        if (decoding)
            m_scratch.append(data + run, i - run);
        // Steps from the backslash to the character that names the escape.
        if (++i >= size)
            return eof();
        char decoded = 0;
        switch (data[i]) {
        case '"':
        case '\\':
        case '/':
            decoded = data[i];
            break;
        case 'b':
            decoded = '\b';
            break;
        case 'f':
            decoded = '\f';
            break;
        case 'n':
            decoded = '\n';
            break;
        case 'r':
            decoded = '\r';
            break;
        case 't':
            decoded = '\t';
            break;
        case 'u': {
            // `i` is on the "u", so the digits start one further.
            auto code_point = read_hex(i + 1);
            if (code_point.is_error())
                return code_point.release_error();
            std::uint32_t value = code_point.value();
            i += 4; // the last hex digit
            // The second half of a pair cannot come first.
            if (value >= 0xDC00 && value <= 0xDFFF) {
                m_pos = i;
                return error_at(i + 1, "lone leading surrogate in hex escape");
            }
            if (value >= 0xD800 && value <= 0xDBFF) {
                if (i + 1 >= size)
                    return eof();
                if (data[i + 1] != '\\') {
                    m_pos = i + 1;
                    return error_at(i + 2, "unexpected end of hex escape");
                }
                if (i + 2 >= size)
                    return eof();
                if (data[i + 2] != 'u') {
                    m_pos = i + 2;
                    return error_at(i + 3, "unexpected end of hex escape");
                }
                auto trailing = read_hex(i + 3);
                if (trailing.is_error())
                    return trailing.release_error();
                // Passes the backslash, the "u" and four digits, to rest on the last digit again.
                i += 6;
                if (trailing.value() < 0xDC00 || trailing.value() > 0xDFFF) {
                    m_pos = i;
                    return error_at(i + 1, "lone leading surrogate in hex escape");
                }
                value = 0x10000 + ((value - 0xD800) << 10) + (trailing.value() - 0xDC00);
            }
            if (decoding)
                append_utf8(m_scratch, value);
            // The code point is already stored, so this skips the single-character append below
            // the switch.
            run = ++i;
            continue;
        }
        default:
            m_pos = i;
            return error_at(i + 1, "invalid escape");
        }
        if (decoding)
            m_scratch.push_back(decoded);
        run = ++i;
    }
}

// Needs a byte under the cursor, as the first one is read unchecked. The cursor moves past the
// number on success and onto the offending byte on failure. What follows the number is left to the
// next call: "12x" succeeds and stops at the "x".
ErrorOr<void> Reader::scan_number_syntax(bool& is_integer)
{
    std::size_t const size = m_input.size();
    char const* const data = m_input.data();
    std::size_t i = m_pos;
    auto const invalid = [&](std::size_t at) -> Error {
        m_pos = at < size ? at : size;
        return error_at(at < size ? at + 1 : size, "invalid number");
    };
    if (data[i] == '-')
        ++i;
    if (i >= size)
        return invalid(i);
    // A zero must stand alone before a point or exponent: "0.5" is accepted, "01" fails at the 1.
    if (data[i] == '0') {
        ++i;
        if (i < size && is_digit(data[i]))
            return invalid(i);
    } else if (is_digit(data[i])) {
        while (i < size && is_digit(data[i]))
            ++i;
    } else {
        return invalid(i);
    }
    is_integer = true;
    if (i < size && data[i] == '.') {
        is_integer = false;
        ++i;
        if (i >= size || !is_digit(data[i]))
            return invalid(i);
        while (i < size && is_digit(data[i]))
            ++i;
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E')) {
        // An exponent alone makes the number a float, so "1e2" is not read as the integer 100.
        is_integer = false;
        ++i;
        if (i < size && (data[i] == '+' || data[i] == '-'))
            ++i;
        if (i >= size || !is_digit(data[i]))
            return invalid(i);
        while (i < size && is_digit(data[i]))
            ++i;
    }
    m_pos = i;
    return {};
}

// Checks the syntax first, then converts the token: to an unsigned or negative integer when it
// fits exactly, else to a double.
ErrorOr<Number> Reader::read_number()
{
    std::size_t const start = m_pos;
    bool is_integer = false;
    TRY(scan_number_syntax(is_integer));
    std::string_view const token = m_input.substr(start, m_pos - start);
    bool const negative = token[0] == '-';

    Number number;
    if (is_integer) {
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (std::size_t i = negative ? 1 : 0; i < token.size(); ++i) {
            auto const digit = static_cast<std::uint64_t>(token[i] - '0');
            // Tests before multiplying, as the product itself could wrap. At 1844674407370955161 a
            // further 5 still fits and gives the largest value, while a 6 overflows.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!overflow && !negative) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t { 1 } << 63;
        if (!overflow && negative && magnitude != 0 && magnitude <= MIN_MAGNITUDE) {
            number.kind = Number::Kind::Negative;
            // The magnitude 2^63 has no positive counterpart in a signed 64-bit integer, so
            // negating it is avoided.
            number.negative_value = magnitude == MIN_MAGNITUDE ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(magnitude);
            return number;
        }
        // -0 and integers outside both ranges are floating-point values.
    }

    number.kind = Number::Kind::Float;
    double value = 0;
    auto const result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error, so the token decides:
        // "1e400" is refused, "1e-400" becomes zero with its sign kept.
        if (magnitude_exponent(token) > 0)
            return error_here("number out of range");
        value = negative ? -0.0 : 0.0;
    }
    number.float_value = value;
    return number;
}

// The cursor advances with each matching byte, so an error points at the first one that differs.
// Nothing after the word is checked: in "truex" the "x" is left for the next call.
ErrorOr<void> Reader::read_literal(std::string_view literal)
{
    for (char expected : literal) {
        if (m_pos >= m_input.size())
            return error_at(m_input.size(), "EOF while parsing a value");
        if (m_input[m_pos] != expected)
            return error_at_next("expected ident");
        ++m_pos;
    }
    return {};
}

// Needs a byte under the cursor. Anything but "t" is tried as "false", so the caller should have
// seen a "t" or an "f".
ErrorOr<bool> Reader::read_bool()
{
    if (m_input[m_pos] == 't') {
        TRY(read_literal("true"));
        return true;
    }
    TRY(read_literal("false"));
    return false;
}

ErrorOr<void> Reader::read_null()
{
    return read_literal("null");
}

// Scalars are read first, so that the message can show them and its position lies after them. A
// malformed scalar gives its own syntax error instead. Arrays and objects are not entered, and the
// position lies before their bracket.
Error Reader::invalid_type(std::string_view expected)
{
    int const c = peek();
    switch (c) {
    case -1:
        return error_at_next("EOF while parsing a value");
    case '"': {
        auto const text = TRY(read_string());
        return error_here(invalid_type_message(found_string(text), expected));
    }
    case 'n':
        TRY(read_null());
        return error_here(invalid_type_message(FOUND_NULL, expected));
    case 't':
    case 'f': {
        bool const value = TRY(read_bool());
        return error_here(invalid_type_message(found_bool(value), expected));
    }
    case '[':
        return error_here(invalid_type_message(FOUND_SEQUENCE, expected));
    case '{':
        return error_here(invalid_type_message(FOUND_MAP, expected));
    default:
        break;
    }
    if (c == '-' || is_digit(static_cast<char>(c))) {
        auto const number = TRY(read_number());
        switch (number.kind) {
        case Number::Kind::Unsigned:
            return error_here(invalid_type_message(found_unsigned(number.unsigned_value), expected));
        case Number::Kind::Negative:
            return error_here(invalid_type_message(found_negative(number.negative_value), expected));
        case Number::Kind::Float:
            return error_here(invalid_type_message(found_float(number.float_value), expected));
        }
    }
    return error_at_next("expected value");
}

// The bracket is passed first, so the error's column includes it. With a limit of 2, the third
// nested container fails.
ErrorOr<void> Reader::enter()
{
    ++m_pos;
    if (++m_depth > m_max_depth)
        return error_here("recursion limit exceeded");
    return {};
}

ErrorOr<void> Reader::begin_array()
{
    return enter();
}

ErrorOr<void> Reader::begin_object()
{
    return enter();
}

// Does not check for the bracket: call it once next_element has answered false, which leaves the
// cursor on it.
void Reader::end_array()
{
    ++m_pos;
    --m_depth;
}

// The same for objects, after next_member has answered false.
void Reader::end_object()
{
    ++m_pos;
    --m_depth;
}

// The caller owns `first`, one per array, and sets it to true before the first call. On "[1,2]"
// the calls answer true at the 1, pass the comma and answer true at the 2, then answer false at
// the bracket. The caller must read each element in between.
ErrorOr<bool> Reader::next_element(bool& first)
{
    int const c = peek();
    if (c == -1)
        return error_at_next("EOF while parsing a list");
    if (c == ']')
        return false;
    if (first) {
        // A misplaced comma, as in "[,1]", is not noticed here but when the element is read.
        first = false;
        return true;
    }
    if (c != ',')
        return error_at_next("expected `,` or `]`");
    advance();
    int const next = peek();
    if (next == ']')
        return error_at_next("trailing comma");
    if (next == -1)
        return error_at_next("EOF while parsing a value");
    return true;
}

// For a caller that has taken all the elements it wants. It closes the array itself, so end_array
// must not follow; a further element is an error.
ErrorOr<void> Reader::expect_array_end()
{
    int const c = peek();
    if (c == -1)
        return error_at_next("EOF while parsing a list");
    if (c == ']') {
        end_array();
        return {};
    }
    if (c != ',')
        return error_at_next("expected `,` or `]`");
    advance();
    int const next = peek();
    if (next == ']')
        return error_at_next("trailing comma");
    if (next == -1)
        return error_at_next("EOF while parsing a value");
    return error_at_next("trailing characters");
}

// Works as next_element does, but true also promises that the cursor is on the quote of a key. The
// caller then reads the key, calls read_colon and reads the value.
ErrorOr<bool> Reader::next_member(bool& first)
{
    int const c = peek();
    if (c == -1)
        return error_at_next("EOF while parsing an object");
    if (c == '}')
        return false;
    if (first) {
        first = false;
        if (c != '"')
            return error_at_next("key must be a string");
        return true;
    }
    if (c != ',')
        return error_at_next("expected `,` or `}`");
    advance();
    int const next = peek();
    if (next == '}')
        return error_at_next("trailing comma");
    if (next == -1)
        return error_at_next("EOF while parsing a value");
    if (next != '"')
        return error_at_next("key must be a string");
    return true;
}

// Belongs between a key and its value; the cursor ends just past the colon.
ErrorOr<void> Reader::read_colon()
{
    int const c = peek();
    if (c == ':') {
        advance();
        return {};
    }
    if (c == -1)
        return error_at_next("EOF while parsing an object");
    return error_at_next("expected `:`");
}

// Checks the syntax of a whole value without keeping any of it. It leaves m_depth alone, so the
// recursion limit does not apply. For {"a":[1]} both containers are pushed, the 1 ends a value,
// then "]" and "}" pop them and the empty stack ends the call.
ErrorOr<void> Reader::skip_value()
{
    // One byte per open container: '[' or '{'. The stack lives on the heap, so depth is unbounded.
    std::string open;
    for (;;) {
        // A value starts here.
        int const c = peek();
        switch (c) {
        case -1:
            return error_at_next("EOF while parsing a value");
        case '"':
            // Without decoding m_scratch is untouched, so a view from an earlier string survives
            // the skip. Only Input::Bytes gets the UTF-8 check here.
            TRY(scan_string(Decode::No, m_kind == Input::Bytes));
            break;
        case 'n':
            TRY(read_literal("null"));
            break;
        case 't':
            TRY(read_literal("true"));
            break;
        case 'f':
            TRY(read_literal("false"));
            break;
        case '[': {
            advance();
            int const next = peek();
            if (next == ']') {
                // An empty container is a finished value and is never pushed.
                advance();
                break;
            }
            if (next == -1)
                return error_at_next("EOF while parsing a list");
            open.push_back('[');
            // Back to the outer loop, where the first element is the next value.
            continue;
        }
        case '{': {
            advance();
            int const next = peek();
            if (next == '}') {
                advance();
                break;
            }
            if (next == -1)
                return error_at_next("EOF while parsing an object");
            if (next != '"')
                return error_at_next("key must be a string");
            // The first key and its colon are taken here, so that the outer loop always starts at
            // a value.
            TRY(scan_string(Decode::No, m_kind == Input::Bytes));
            TRY(read_colon());
            open.push_back('{');
            continue;
        }
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                bool is_integer = false;
                TRY(scan_number_syntax(is_integer));
                break;
            }
            return error_at_next("expected value");
        }

        // A value ended: close containers until one has a further member or element.
        for (;;) {
            if (open.empty())
                return {};
            int const next = peek();
            if (open.back() == '[') {
                if (next == ']') {
                    advance();
                    open.pop_back();
                    // The container just closed is itself a finished value of the one around it,
                    // so that one is looked at next.
                    continue;
                }
                if (next == -1)
                    return error_at_next("EOF while parsing a list");
                if (next != ',')
                    return error_at_next("expected `,` or `]`");
                advance();
                int const after = peek();
                if (after == ']')
                    return error_at_next("trailing comma");
                if (after == -1)
                    return error_at_next("EOF while parsing a value");
                // Leaves the inner loop with the cursor at the next element.
                break;
            }
            if (next == '}') {
                advance();
                open.pop_back();
                continue;
            }
            if (next == -1)
                return error_at_next("EOF while parsing an object");
            if (next != ',')
                return error_at_next("expected `,` or `}`");
            advance();
            int const after = peek();
            if (after == '}')
                return error_at_next("trailing comma");
            if (after == -1)
                return error_at_next("EOF while parsing a value");
            if (after != '"')
                return error_at_next("key must be a string");
            // Later keys are taken here, just as the first one was on entering the object.
            TRY(scan_string(Decode::No, m_kind == Input::Bytes));
            TRY(read_colon());
            break;
        }
    }
}

// Call it after the top-level value: it accepts only the end of input.
ErrorOr<void> Reader::finish()
{
    if (peek() != -1)
        return error_at_next("trailing characters");
    return {};
}

}
