#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace marl {

// The length of the well-formed UTF-8 sequence that starts `text`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Whether every byte (or UTF-16 unit) is below 0x80, so the text needs no Unicode handling.
bool is_ascii(std::string_view text);
bool is_ascii(std::u16string_view text);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD: one replacement for each
// maximal subpart of an ill-formed sequence, as the Unicode standard recommends (and as
// browsers decode). Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// One code point read from UTF-8 text: its value and where its bytes stand. An ill-formed
// sequence reads as U+FFFD over its maximal subpart (as `decode_utf8_lossy` replaces it), with
// `well_formed` false: a caller that must tell it from a U+FFFD of the text can.
struct Utf8CodePoint {
    char32_t value { 0 };
    std::size_t offset { 0 };
    std::size_t length { 0 };
    bool well_formed { true };

    std::size_t end() const { return offset + length; }
};

Utf8CodePoint utf8_code_point_beyond_ascii(std::string_view text, std::size_t offset);

// The code point whose bytes start at `offset` of `text`; at the end or past it, one of length 0.
inline Utf8CodePoint utf8_code_point_at(std::string_view text, std::size_t offset)
{
    // ASCII, the common case, without a call.
    if (offset < text.size() && static_cast<unsigned char>(text[offset]) < 0x80)
        return { static_cast<char32_t>(text[offset]), offset, 1, true };
    return utf8_code_point_beyond_ascii(text, offset);
}

// The code points of `text` in order: `for (auto c : utf8_code_points(text))`.
class Utf8CodePoints {
public:
    class Iterator {
    public:
        using value_type = Utf8CodePoint;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(std::string_view text)
            : m_text(text)
            , m_current(utf8_code_point_at(text, 0))
        {
        }

        Utf8CodePoint operator*() const { return m_current; }
        Iterator& operator++()
        {
            m_current = utf8_code_point_at(m_text, m_current.end());
            return *this;
        }
        Iterator operator++(int)
        {
            auto before = *this;
            ++*this;
            return before;
        }
        bool operator==(std::default_sentinel_t) const { return m_current.offset >= m_text.size(); }

    private:
        std::string_view m_text;
        Utf8CodePoint m_current;
    };

    explicit Utf8CodePoints(std::string_view text)
        : m_text(text)
    {
    }
    Iterator begin() const { return Iterator(m_text); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::string_view m_text;
};

inline Utf8CodePoints utf8_code_points(std::string_view text)
{
    return Utf8CodePoints(text);
}

// The value of a hexadecimal digit of either case, or -1. Takes any code unit, so UTF-16 text
// is read with the same helper.
constexpr int hex_digit_value(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

}
