/*
 * Builds the wording that type errors use for the value they met. Each function renders one kind
 * of value, and invalid_type_message joins such a text to what was expected. Reader::invalid_type
 * uses them in that way. Only strings need real work, as their content is escaped to stay on one
 * line.
 */
#include <json/Found.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <json/Writer.h>

#include <fmt/format.h>

namespace marl::json {

std::string found_bool(bool value)
{
    return value ? "boolean `true`" : "boolean `false`";
}

std::string found_unsigned(std::uint64_t value)
{
    return fmt::format("integer `{}`", value);
}

std::string found_negative(std::int64_t value)
{
    return fmt::format("integer `{}`", value);
}

std::string found_float(double value)
{
    return fmt::format("floating point `{}`", format_float(value));
}

std::string found_string(std::string_view whole)
{
    // Shortening comes before escaping, so a cut cannot land inside an escape.
    auto const shortened = shorten_for_message(whole);
    std::string_view const text = shortened;
    std::string out = "string \"";
    // The opening word with its quote is 8 bytes and the closing quote 1, so text without escapes
    // fits with no further allocation.
    out.reserve(text.size() + 10);
    std::size_t i = 0;
    while (i < text.size()) {
        auto const byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"':
            out.append("\\\"");
            ++i;
            continue;
        case '\\':
            out.append("\\\\");
            ++i;
            continue;
        case '\n':
            out.append("\\n");
            ++i;
            continue;
        case '\r':
            out.append("\\r");
            ++i;
            continue;
        case '\t':
            out.append("\\t");
            ++i;
            continue;
        case 0:
            out.append("\\0");
            ++i;
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out.append(fmt::format("\\u{{{:x}}}", byte));
            ++i;
            continue;
        }
        auto const length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            // Only reachable for text that was never checked; keep the message valid UTF-8.
            out.append(fmt::format("\\x{{{:02x}}}", byte));
            ++i;
            continue;
        }
        // C1 controls, U+0080 to U+009F, arrive as 0xC2 0x80..0x9F.
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1])));
            i += 2;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    out.push_back('"');
    return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected)
{
    std::string message = "invalid type: ";
    message.append(found);
    message.append(", expected ");
    message.append(expected);
    return message;
}

}
