/*
 * Checks how UTF-8 is decoded, walked, validated and trimmed, above all when it is ill-formed. The
 * shared rule is that the longest start of a valid sequence counts as one error, and a byte that
 * cannot start or continue one counts alone. The lossy decoder shows each error as one U+FFFD,
 * while the code point walk reports it with its byte length and a flag. Trimming must leave such
 * bytes in place.
 */
#include <core/Text.h>
#include <core/Utf8.h>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace marl {
namespace {

constexpr std::string_view R = "\uFFFD";

TEST(DecodeUtf8Lossy, OneReplacementPerMaximalSubpart)
{
    struct Case {
        std::string_view name, bytes;
        // Owns its text, because many rows build it by concatenation and a view would point into a
        // destroyed temporary.
        std::string expected;
    };
    // E2 82 starts a valid three-byte sequence, so both bytes share one replacement. ED A0 80
    // gives three: after ED the second byte may be at most 9F, so ED stands alone, and then each
    // continuation byte does too. In the mixed row, F1 80 80, E1 80 and C2 give one replacement
    // each before the "b".
    Case const cases[] = {
        { "ascii", "winget list\r\n", "winget list\r\n" },
        { "valid multi-byte", "Caf\u00E9 \u4E2D\u6587 \U0001F600", "Caf\u00E9 \u4E2D\u6587 \U0001F600" },
        { "FF FE", "\xFF\xFE", std::string(R) + std::string(R) },
        { "lone continuation", "a\x80z", "a" + std::string(R) + "z" },
        { "truncated three-byte", "\xE2\x82", std::string(R) },
        { "truncated four-byte at the end", "ok\xF0\x9F\x98", "ok" + std::string(R) },
        { "truncated then ascii", "\xE2(\xA1", std::string(R) + "(" + std::string(R) },
        { "overlong", "\xC0\xAF", std::string(R) + std::string(R) },
        { "surrogate", "\xED\xA0\x80", std::string(R) + std::string(R) + std::string(R) },
        { "above U+10FFFF", "\xF4\x90\x80\x80",
            std::string(R) + std::string(R) + std::string(R) + std::string(R) },
        // The example of the Unicode standard's chapter 3 (U+FFFD substitution of maximal subparts).
        { "mixed",
            "a\xF1\x80\x80\xE1\x80\xC2"
            "b\x80"
            "c\x80\xBF"
            "d",
            "a" + std::string(R) + std::string(R) + std::string(R) + "b" + std::string(R) + "c"
                + std::string(R) + std::string(R) + "d" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected);
    }
}

TEST(Utf8CodePoints, ReadsEachCodePointWithItsBytes)
{
    struct Read {
        char32_t value;
        std::size_t length;
        // Tells a U+FFFD that stands in the text (three bytes, true) from one that reports an
        // error (false); the value is the same for both.
        bool well_formed;

        bool operator==(Read const&) const = default;
    };
    struct Case {
        std::string_view name, text;
        std::vector<Read> expected;
    };
    // The NUL row gives its length explicitly, since a view made from the literal alone would end
    // at the NUL and be empty.
    Case const cases[] = {
        { "empty", "", {} },
        { "ascii", "a\tz", { { U'a', 1, true }, { U'\t', 1, true }, { U'z', 1, true } } },
        { "NUL is a code point", std::string_view("\0x", 2), { { 0, 1, true }, { U'x', 1, true } } },
        { "each length", "\u00E9\u4E2D\U0001F600",
            { { 0xE9, 2, true }, { 0x4E2D, 3, true }, { 0x1F600, 4, true } } },
        { "a U+FFFD of the text is well-formed", "\uFFFD", { { 0xFFFD, 3, true } } },
        { "lone continuation", "a\x80z", { { U'a', 1, true }, { 0xFFFD, 1, false }, { U'z', 1, true } } },
        { "truncated at the end", "ok\xF0\x9F\x98",
            { { U'o', 1, true }, { U'k', 1, true }, { 0xFFFD, 3, false } } },
        { "bad byte is read again as a lead", "\xE2\x41", { { 0xFFFD, 1, false }, { U'A', 1, true } } },
        { "surrogate", "\xED\xA0\x80", { { 0xFFFD, 1, false }, { 0xFFFD, 1, false }, { 0xFFFD, 1, false } } },
        { "above U+10FFFF", "\xF4\x90\x80\x80",
            { { 0xFFFD, 1, false }, { 0xFFFD, 1, false }, { 0xFFFD, 1, false }, { 0xFFFD, 1, false } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Read> read;
        // Where the next code point must start. Each one has to begin where the one before ended,
        // so no byte is skipped or read twice: "ok" and three bytes of a cut sequence start at 0,
        // 1 and 2 and end at 5.
        std::size_t expected_offset = 0;
        for (auto point : utf8_code_points(c.text)) {
            EXPECT_EQ(point.offset, expected_offset);
            expected_offset = point.end();
            read.push_back({ point.value, point.length, point.well_formed });
        }
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(expected_offset, c.text.size());
        // Reading at the end of the text is allowed and gives a length of zero.
        EXPECT_EQ(utf8_code_point_at(c.text, c.text.size()).length, 0u);
    }
}

TEST(TrimWhiteSpace, BothEnds)
{
    struct Case {
        std::string_view name, text, trimmed;
    };
    // E2 80 also begins the encodings of U+2003 and U+2028, which are white space, but the cut
    // sequence must stay; only the space after it goes.
    constexpr Case cases[] = {
        { "ascii", " \t\r\n oops \n", "oops" },
        { "unicode spaces", "\u3000\u00A0\u2003oops\u2028\u0085", "oops" },
        { "inner space stays", "  a  b  ", "a  b" },
        { "all space", " \u3000\n", "" },
        { "empty", "", "" },
        { "zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B" },
        { "ill-formed bytes are not white space", " \xFF a \xE2\x80 ", "\xFF a \xE2\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

// The overlong E0 80 AF gives three replacements: after E0 the second byte must be at least A0, so
// 80 cannot join it and each byte fails alone.
TEST(DecodeUtf8Lossy, DecodesAsBrowsersDo)
{
    struct Case {
        std::string_view name, input, expected;
    };
    // The replacement counts are those of the WHATWG decoder (and so of TextDecoder).
    constexpr Case cases[] = {
        { "ascii", "abc", "abc" },
        { "valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "lone continuation",
            "a\x80"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "truncated three-byte sequence is one replacement",
            "\xE2\x82"
            "x",
            "\xEF\xBF\xBD"
            "x" },
        { "truncated at end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD" },
        { "overlong two-byte form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong three-byte form", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "invalid lead byte", "\xFF", "\xEF\xBF\xBD" },
        { "bad byte is read again as a lead", "\xE2\x41",
            "\xEF\xBF\xBD"
            "A" },
        { "byte-order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marl::decode_utf8_lossy(c.input), c.expected);
        // One table serves both functions, because decoding changes a text exactly when it is
        // ill-formed.
        EXPECT_EQ(marl::is_valid_utf8(c.input), c.input == c.expected);
    }
    // The explicit length keeps the NUL and the "b" in both views; without it each would end after
    // "a".
    EXPECT_EQ(marl::decode_utf8_lossy(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
}

}
}
