/*
 * Checks, decodes and walks UTF-8. Validation uses the hand-written sequence check, while the
 * lossy decoder and the single code point reader rely on ICU's macros; those two step over
 * ill-formed input in the same pieces, so their results line up. ASCII takes a short path in the
 * validator and in the decoder.
 */
#include <core/Utf8.h>

#include <algorithm>

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace marl {

namespace {

std::uint8_t const* as_bytes(std::string_view text)
{
    return reinterpret_cast<std::uint8_t const*>(text.data());
}

}

std::size_t utf8_sequence_length(std::string_view text)
{
    if (text.empty())
        return 0;
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Tests the bounds before reading, so a sequence cut off by the end of the text gives 0.
    auto const continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    auto const lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate, as in ED A0 80 for U+D800.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t chunk;
            // Copied because the position may not be aligned for a 64-bit read. The mask below
            // picks the top bit of each byte, so one non-ASCII byte anywhere sends all eight to
            // the slower steps.
            std::memcpy(&chunk, text.data() + i, sizeof chunk);
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto const length = utf8_sequence_length(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    auto const* data = as_bytes(bytes);
    auto const length = static_cast<std::int32_t>(bytes.size());
    std::string text;
    text.reserve(bytes.size());
    std::int32_t index = 0;
    while (index < length) {
        // Runs of ASCII, the common case, are copied as they are.
        auto start = index;
        while (index < length && data[index] < 0x80)
            ++index;
        text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        if (index == length)
            break;
        UChar32 code_point;
        start = index;
        // Moves index past a whole sequence or past one maximal ill-formed subpart: in E2 82 41 it
        // takes E2 82 as one replacement and leaves the 41.
        U8_NEXT_OR_FFFD(data, index, length, code_point);
        // A genuine U+FFFD in the input also fails this test, but the replacement appended below
        // has the same three bytes.
        if (code_point != 0xFFFD) {
            text.append(
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
            continue;
        }
        text.append("\xEF\xBF\xBD");
    }
    return text;
}

Utf8CodePoint utf8_code_point_beyond_ascii(std::string_view text, std::size_t offset)
{
    // The offset is pulled back to the size, so an iterator that steps past the last character
    // compares equal to the end.
    if (offset >= text.size())
        return { 0, text.size(), 0, true };
    // No sequence is longer than four bytes, so ICU's 32-bit offsets need see no more.
    auto const window = text.substr(offset, 4);
    std::int32_t next = 0;
    UChar32 c;
    U8_NEXT(as_bytes(window), next, static_cast<std::int32_t>(window.size()), c);
    auto const length = static_cast<std::size_t>(next);
    if (c < 0)
        return { 0xFFFD, offset, length, false };
    return { static_cast<char32_t>(c), offset, length, true };
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

}
