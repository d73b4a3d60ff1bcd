#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marl::json {

enum class Form {
    Compact,
    Pretty,
};

// Appends `text` as a JSON string: quotes, backslash escapes for the quote, the backslash and the
// bytes below 0x20 (lower-case \u00xx where no short escape exists); everything else unchanged.
void append_string(std::string& out, std::string_view text);

// `text` as a JSON string, for an answer that is one string.
std::string to_json_string(std::string_view text);

// The shortest decimal form of `value` that reads back as the same double: plain notation with at
// least one fractional digit for decimal exponents from -4 to 15 ("5.0", "-0.0", "0.0001"),
// scientific notation otherwise ("1e20", "1.5e-7"). Not meant for NaN or infinities.
std::string format_float(double value);

// Appends JSON values to a caller's buffer. The compact form has no whitespace; the pretty form puts
// every member and element on a line of its own, indented by two spaces a level, ": " after a key,
// and writes an empty object or array as "{}" or "[]". Writing into a buffer cannot fail.
class Writer {
public:
    explicit Writer(std::string& out, Form form = Form::Compact)
        : m_out(out)
        , m_form(form)
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view key);

    void null();
    void boolean(bool value);
    void string(std::string_view value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    // Non-finite values have no JSON form and are written as null.
    void floating(double value);

    Form form() const { return m_form; }
    std::string& buffer() { return m_out; }

private:
    void before_value();
    void newline_and_indent();

    std::string& m_out;
    Form m_form;
    // True once the open object or array has a member, so the next one needs a comma.
    bool m_has_member { false };
    // True right after a key: the value follows on the same line, without a comma.
    bool m_after_key { false };
    unsigned m_level { 0 };
};

}
