/*
 * Turns raw bytes into well-formed UTF-8 and strips white space from both ends of such text. Both
 * functions walk the bytes by index, with ICU macros that step over one code point at a time. The
 * trimmed result is a view into the argument, so the caller's buffer must outlive it.
 */
#include <runner/Utf8.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace marl::runner {

namespace {

std::uint8_t const* as_bytes(std::string_view text)
{
    return reinterpret_cast<std::uint8_t const*>(text.data());
}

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
        U8_NEXT_OR_FFFD(data, index, length, code_point);
        // A genuine U+FFFD in the input takes the replacement path too, which writes the same
        // three bytes. The bytes 61 FF 62 become "a", U+FFFD, "b".
        if (code_point != 0xFFFD) {
            text.append(
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
            continue;
        }
        text.append("\xEF\xBF\xBD");
    }
    return text;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    auto const* data = as_bytes(text);
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        auto next = begin;
        UChar32 code_point;
        U8_NEXT(data, next, length, code_point);
        // A negative code point marks an ill-formed sequence; it ends the trimming and stays in
        // the text.
        if (code_point < 0 || !u_isUWhiteSpace(code_point))
            break;
        begin = next;
    }
    std::int32_t end = length;
    // Text of white space alone has begin == length by now, so the result is empty.
    while (end > begin) {
        auto previous = end;
        UChar32 code_point;
        U8_PREV(data, begin, previous, code_point);
        if (code_point < 0 || !u_isUWhiteSpace(code_point))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}
