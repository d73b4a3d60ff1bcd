/*
 * Turns the host part of a URL into its normalized text, or into an error. parse_host chooses the
 * path: a bracketed host is parsed as IPv6 and written back in short form, an opaque host is
 * checked and percent-encoded, and any other host is percent-decoded, mapped to an ASCII domain
 * and, when its last part is a number, read as IPv4. Decoding and mapping come before the
 * character and number checks, so that those see the final text. Nothing is shared between calls.
 */
#include <url/Host.h>

#include <core/Utf8.h>
#include <url/PercentEncoding.h>

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace marl::url::detail {

namespace {

Error host_error(std::string_view what)
{
    return Error::formatted(ErrorKind::InvalidArgument, "invalid URL: {}", what);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// '%' is not in this set, so an opaque host may keep escapes such as "%41".
bool is_forbidden_host_code_point(unsigned char c)
{
    return c == 0x00 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':'
        || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^'
        || c == '|';
}

// Applied after decoding, where a '%' is a literal one: "a%25b" has become "a%b" and is refused.
bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// There is at least one part even for empty text, so callers may use back() at once. "1.2." gives
// "1", "2" and an empty part. The parts point into the caller's text.
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

// One part of an IPv4 address: decimal, octal with a leading "0", or hex with "0x". Values past
// 2^32 saturate, since any of them fails the range checks that follow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    // A bare "0x" has no digits left after the prefix and reads as 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // A lone "0" does not get here and stays decimal; "08" does, and fails because 8 is no
        // octal digit.
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // The cap lies above the largest limit in parse_ipv4, 2^32, and is small enough that the
        // next multiplication by 16 stays within 64 bits.
        if (value > (std::uint64_t { 1 } << 33))
            value = std::uint64_t { 1 } << 33;
    }
    return value;
}

bool ends_in_a_number(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        // The whole input is empty; dropping its only part would leave nothing for back() below.
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    // Tested before parse_ipv4_number, which refuses "09" as octal. Such a host has to count as a
    // number and fail as IPv4, not pass as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

ErrorOr<std::string> parse_ipv4(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return host_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return host_error("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return host_error("invalid IPv4 address");
    }
    // The last number fills all the bytes that the others leave. Four parts allow it 8 bits, three
    // 16, two 24 and one 32.
    if (numbers.back() >= (std::uint64_t { 1 } << (8 * (5 - numbers.size()))))
        return host_error("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    // Number i goes to byte i from the left. "192.168.257" has three parts, so 257 fills the last
    // two bytes and the result is 192.168.1.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return fmt::format(
        "{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

// piece_index is the next of the eight 16-bit pieces to fill, and compress is the index just after
// the place of "::". Pieces are first stored from the left and moved to the right end once the
// input is read.
ErrorOr<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // The cast keeps a byte such as 0xFF from becoming -1, which stands for the end of the input.
    auto c
        = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1; };
    auto invalid = [] { return host_error("invalid IPv6 address"); };

    // An address may start with a colon only as "::". Piece 0 then stays zero.
    if (c() == ':') {
        if (input.substr(pointer + 1, 1) != ":")
            return invalid();
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (c() != -1) {
        if (piece_index == 8)
            return invalid();
        // The colon after a piece is consumed further down, so one found here is the second of a
        // "::". Only one is allowed, as two would leave the number of zeros open.
        if (c() == ':') {
            if (compress)
                return invalid();
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are taken; a fifth, as in "12345", is left over and refused
        // below.
        while (length < 4 && c() != -1 && hex_digit_value(static_cast<char>(c())) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(static_cast<char>(c())));
            ++pointer;
            ++length;
        }
        if (c() == '.') {
            if (length == 0)
                return invalid();
            // The digits just read were the first decimal number of an IPv4 ending, so they are
            // read again in base 10.
            pointer -= length;
            // An IPv4 ending fills two pieces, so index 6 is the last where it can start.
            if (piece_index > 6)
                return invalid();
            int numbers_seen = 0;
            while (c() != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    // A dot must stand before the second, third and fourth number, and nothing may
                    // follow the fourth.
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid();
                }
                if (c() == -1 || !is_digit(static_cast<char>(c())))
                    return invalid();
                while (c() != -1 && is_digit(static_cast<char>(c()))) {
                    unsigned number = static_cast<unsigned>(c() - '0');
                    // A further digit after a leading 0 is refused, so "0" is valid and "01" is
                    // not.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return invalid();
                    ++pointer;
                }
                // Two numbers share a piece: 192 and 168 give 192 * 256 + 168, which is 0xC0A8.
                // The index therefore moves on after the second and the fourth.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid();
            break;
        }
        if (c() == ':') {
            ++pointer;
            // A single colon at the end is refused, while "1::" passes because a second colon
            // follows the first.
            if (c() == -1)
                return invalid();
        } else if (c() != -1) {
            return invalid();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. For "1::2" the 2 sits at index 2
        // with compress 2, so one swap puts it at index 7 and leaves zeros between.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::" all eight pieces must have been given.
        return invalid();
    }
    return address;
}

std::string serialize_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        // In 1:0:0:2:0:0:0:3 the run at index 1 has length 2, then the one at index 4 has length 3
        // and replaces it, giving "1:0:0:2::3".
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // After an earlier piece one colon is already written, so a second completes the "::";
            // at the start both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Plain ASCII domains without an "xn--" label need only lowercasing and skip ICU. The prefix is
// looked for in each label and in either case.
bool needs_idna(std::string_view domain)
{
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    for (auto label : split_on_dots(domain)) {
        if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N')
            && label[2] == '-' && label[3] == '-')
            return true;
    }
    return false;
}

// Lets unique_ptr close the ICU handle on every return path.
struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 ToASCII with the URL standard's settings: non-transitional, bidi and joiner checks on,
// no STD3 rules, and no hyphen or DNS length checks (ICU reports those, and they are ignored here).
ErrorOr<std::string> idna_to_ascii(std::string const& domain)
{
    constexpr uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
        | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    constexpr uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    // The limit also keeps the sizes below within int32_t: the first buffer is at most 65535 * 4 +
    // 16 bytes.
    if (domain.size() > 0xFFFF)
        return host_error("invalid domain name");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(options, &status));
    if (U_FAILURE(status))
        return host_error("international domain names are not available");
    std::string out(domain.size() * 4 + 16, '\0');
    // If the first buffer is too small, ICU reports the length it needs, and the second attempt
    // runs with exactly that size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        int32_t length
            = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // ICU reports faults of the domain in info.errors and not in status, so both have to be
        // checked.
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
            return host_error("invalid domain name");
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return host_error("invalid domain name");
}

ErrorOr<std::string> domain_to_ascii(std::string const& domain)
{
    std::string result;
    if (needs_idna(domain)) {
        result = TRY(idna_to_ascii(domain));
    } else {
        result = domain;
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // A domain that was not empty can still end up so, since the mapping drops characters such as
    // the soft hyphen.
    if (result.empty())
        return host_error("empty host");
    // The check follows the mapping because that can produce forbidden characters: a fullwidth
    // solidus becomes '/'.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return host_error("forbidden character in host");
    }
    return result;
}

}

ErrorOr<std::string> parse_host(std::string_view input, HostKind kind)
{
    // Brackets are handled before the kind is looked at, so IPv6 works the same for both kinds.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return host_error("invalid IPv6 address");
        return serialize_ipv6(TRY(parse_ipv6(input.substr(1, input.size() - 2))));
    }
    // An opaque host may be empty, keeps its letter case and is not read as IPv4: "1.2" stays
    // "1.2".
    if (kind == HostKind::Opaque) {
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return host_error("forbidden character in host");
        }
        std::string out;
        percent_encode(out, input, EncodeSet::C0Control);
        return out;
    }
    if (input.empty())
        return host_error("empty host");
    auto domain = decode_utf8_lossy(percent_decode(input));
    auto ascii_domain = TRY(domain_to_ascii(domain));
    if (ends_in_a_number(ascii_domain))
        return parse_ipv4(ascii_domain);
    return ascii_domain;
}

}
