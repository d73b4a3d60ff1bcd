/*
 * Builds JSON text by appending to a string, compact or indented. Three fields shared by the
 * Writer calls decide the punctuation: the nesting level, whether the current container already
 * has a member, and whether a key was just written. No stack is needed, because a closed container
 * is itself a member of its parent, so closing one sets the member flag again. Calls must follow
 * the document's structure, with begins and ends paired and a key before each object value.
 */
#include <json/Writer.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace marl::json {

namespace {

// For each byte: 0 when it is written as it is, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> ESCAPES = [] {
    std::array<char, 256> table {};
    // The control bytes are all marked 'u' first, so the short escapes assigned afterwards must
    // stay below this loop. Bytes from 0x80 up remain 0, which passes multi-byte UTF-8 through
    // unchanged.
    for (int byte = 0; byte < 0x20; ++byte)
        table[byte] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

}

// Copies stretches of plain bytes in one append each and breaks only at a byte needing an escape;
// run marks the start of the stretch not yet written.
void append_string(std::string& out, std::string_view text)
{
    out.push_back('"');
    char const* run = text.data();
    char const* const end = text.data() + text.size();
    for (char const* cursor = run; cursor != end; ++cursor) {
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise become a
        // negative index.
        char const escape = ESCAPES[static_cast<unsigned char>(*cursor)];
        if (escape == 0)
            continue;
        out.append(run, cursor);
        run = cursor + 1;
        if (escape == 'u') {
            constexpr char hex[] = "0123456789abcdef";
            auto const byte = static_cast<unsigned char>(*cursor);
            char const sequence[6] = { '\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF] };
            out.append(sequence, sizeof sequence);
        } else {
            char const sequence[2] = { '\\', escape };
            out.append(sequence, sizeof sequence);
        }
    }
    // Writes what follows the last escape, or the whole text when nothing was escaped.
    out.append(run, end);
    out.push_back('"');
}

std::string to_json_string(std::string_view text)
{
    std::string out;
    append_string(out, text);
    return out;
}

// Takes finite values only, as the parsing below needs the 'e' of the scientific form. The result
// always has a point or an exponent, so it reads back as a float: 5 gives 5.0 and 1e16 gives 1e16.
std::string format_float(double value)
{
    // Shortest round-trip digits come from to_chars in scientific form: "d[.ddd]e[+-]XX".
    char buffer[64];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view const scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    auto const e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a '+' is stepped over.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'),
        scientific.data() + scientific.size(), exponent);

    bool const negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }

    std::string out;
    if (negative)
        out.push_back('-');
    // Plain notation is used from 1e-4 up to just below 1e16. For 0.00012 the digits are 12 and
    // the exponent -4, so three zeros go after "0.".
    if (exponent >= -4 && exponent < 16) {
        auto const count = static_cast<int>(digits.size());
        if (exponent < 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
        } else if (exponent + 1 >= count) {
            // All digits lie before the point: 1200 has digits 12 and exponent 3, so two zeros are
            // added, then ".0".
            out.append(digits);
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(exponent));
    return out;
}

void Writer::newline_and_indent()
{
    m_out.push_back('\n');
    m_out.append(static_cast<std::size_t>(m_level) * 2, ' ');
}

// Must run once before each value. A value after a key takes no comma or line break, because key()
// has already placed them.
void Writer::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // An array element (or the outermost value).
    if (m_has_member)
        m_out.push_back(',');
    // Level 0 is the outermost value, which starts without a line break.
    if (m_form == Form::Pretty && m_level > 0)
        newline_and_indent();
}

void Writer::begin_object()
{
    before_value();
    m_out.push_back('{');
    ++m_level;
    m_has_member = false;
}

void Writer::end_object()
{
    // Lowered before indenting, so the closing brace lines up with the line that opened the
    // object. An empty object stays {} even in pretty form.
    --m_level;
    if (m_form == Form::Pretty && m_has_member)
        newline_and_indent();
    m_out.push_back('}');
    m_has_member = true;
}

void Writer::begin_array()
{
    before_value();
    m_out.push_back('[');
    ++m_level;
    m_has_member = false;
}

void Writer::end_array()
{
    --m_level;
    if (m_form == Form::Pretty && m_has_member)
        newline_and_indent();
    m_out.push_back(']');
    m_has_member = true;
}

void Writer::key(std::string_view key)
{
    if (m_has_member)
        m_out.push_back(',');
    if (m_form == Form::Pretty)
        newline_and_indent();
    append_string(m_out, key);
    if (m_form == Form::Pretty)
        m_out.append(": ");
    else
        m_out.push_back(':');
    // The member flag is left alone here; writing the value sets it.
    m_after_key = true;
}

void Writer::null()
{
    before_value();
    m_out.append("null");
    m_has_member = true;
}

void Writer::boolean(bool value)
{
    before_value();
    m_out.append(value ? "true" : "false");
    m_has_member = true;
}

void Writer::string(std::string_view value)
{
    before_value();
    append_string(m_out, value);
    m_has_member = true;
}

void Writer::unsigned_integer(std::uint64_t value)
{
    before_value();
    // The longest 64-bit integers take 20 characters, sign included. to_chars adds no terminator,
    // so result.ptr marks the end.
    char buffer[24];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
    m_has_member = true;
}

void Writer::signed_integer(std::int64_t value)
{
    before_value();
    char buffer[24];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
    m_has_member = true;
}

void Writer::floating(double value)
{
    // JSON has no infinity or NaN, so these become null. The test comes before before_value()
    // because null() makes that call itself, and a second one would add a stray separator.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    before_value();
    m_out.append(format_float(value));
    m_has_member = true;
}

}
