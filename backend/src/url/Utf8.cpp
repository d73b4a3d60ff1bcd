/*
 * Checks UTF-8 and repairs it. Both public functions walk the bytes from the front, asking
 * valid_sequence_length() about each sequence; one replaces what is invalid and goes on, the other
 * stops there.
 */
#include <url/Utf8.h>

#include <cstddef>
#include <cstdint>

namespace marl::url {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of bytes, or 0 when it is invalid there.
// A non-zero `invalid_length` says how many bytes form the maximal invalid subpart to replace.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t& invalid_length)
{
    // Reads bytes[0] without a check, so callers must pass a non-empty view.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = byte(0);
    invalid_length = 1;
    if (lead < 0x80)
        return 1;
    std::size_t needed = 0;
    // The range for the second byte, narrowed for some leads: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t seen = 1; seen <= needed; ++seen) {
        if (seen >= bytes.size() || byte(seen) < lower || byte(seen) > upper) {
            // The bytes before the failing one form the invalid part: F0 90 41 gives 2, so "A"
            // survives.
            invalid_length = seen;
            return 0;
        }
        // The narrowed range holds for the second byte only.
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid_length = 0;
        std::size_t length = valid_sequence_length(bytes, invalid_length);
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            // At least 1, so the loop always moves forward.
            bytes.remove_prefix(invalid_length);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        std::size_t invalid_length = 0;
        std::size_t length = valid_sequence_length(bytes, invalid_length);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

}
