/*
 * Turns bytes into "%XX" escapes and back. The encoder asks the chosen set about each byte and
 * appends to the caller's string, so a component can be built up piece by piece; the decoder
 * undoes any well-formed escape, whichever set led to it. No state is kept between calls.
 */
#include <url/PercentEncoding.h>

#include <core/Utf8.h>

#include <string_view>

namespace marl::url::detail {

namespace {

bool in(unsigned char byte, std::string_view members)
{
    return members.find(static_cast<char>(byte)) != std::string_view::npos;
}

}

bool in_encode_set(unsigned char byte, EncodeSet set)
{
    // 0x7F counts as a control here, and so does each byte of a multi-byte UTF-8 character.
    bool c0_control = byte < 0x20 || byte > 0x7E;
    switch (set) {
    case EncodeSet::C0Control:
        return c0_control;
    case EncodeSet::Fragment:
        return c0_control || in(byte, " \"<>`");
    case EncodeSet::Query:
        return c0_control || in(byte, " \"#<>");
    case EncodeSet::SpecialQuery:
        return c0_control || in(byte, " \"#<>'");
    case EncodeSet::Path:
        return c0_control || in(byte, " \"#<>?`{}");
    case EncodeSet::Userinfo:
        return c0_control || in(byte, " \"#<>?`{}/:;=@[\\]^|");
    case EncodeSet::Component:
        return c0_control || in(byte, " \"#<>?`{}/:;=@[\\]^|$%&+,");
    case EncodeSet::PathSegment:
        return c0_control || in(byte, " \"#<>?`{}/\\%");
    }
    return true;
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (char c : bytes) {
        // Unsigned, so that the shift gives an index from 0 to 15; a negative char would index
        // outside the digits.
        auto byte = static_cast<unsigned char>(c);
        if (in_encode_set(byte, set)) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it stays as text: "%41" becomes "A", while "%4" and
        // "%zz" come back unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0
            && hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}
