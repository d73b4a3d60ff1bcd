/*
 * Trims, cuts and compares UTF-8 text for the rest of the program. The trimming and line functions
 * return views into the caller's bytes, which must outlive them, while shortening for a message
 * returns a copy. Ill-formed bytes are kept as they are, never repaired.
 */
#include <core/Text.h>

#include <core/Utf8.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace marl {

bool is_white_space(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view text)
{
    // Text that is all white space never moves this, so the loop from the end stops at once and
    // the result is empty.
    std::size_t start = text.size();
    for (auto c : utf8_code_points(text)) {
        if (!c.well_formed || !is_white_space(c.value)) {
            start = c.offset;
            break;
        }
    }
    // From the end, where a long text's trailing white space is found without reading it all.
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    auto const first = static_cast<int32_t>(start);
    auto end = static_cast<int32_t>(text.size());
    while (end > first) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, first, previous, c);
        // U8_PREV gives a negative value for ill-formed bytes, which ends the trimming there.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return text.substr(start, static_cast<std::size_t>(end) - start);
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A CR that ends the text without an LF stays: "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view strip_byte_order_mark(std::string_view text)
{
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (text.starts_with(BOM))
        text.remove_prefix(BOM.size());
    return text;
}

std::string shorten_for_message(std::string_view text)
{
    std::size_t offset = 0;
    for (std::size_t characters = 0; offset < text.size(); ++characters) {
        // Tested only while text remains, so 256 characters come back whole and 257 become 256 and
        // the ellipsis.
        if (characters == MAX_QUOTED_CHARACTERS) {
            std::string shortened(text.substr(0, offset));
            shortened += "\u2026";
            return shortened;
        }
        auto const length = utf8_sequence_length(text.substr(offset));
        offset += length == 0 ? 1 : length;
    }
    return std::string(text);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}
