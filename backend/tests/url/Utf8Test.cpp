/*
 * Runs the lossy UTF-8 decoder and the validator over one table of inputs, so the two are held to
 * the same idea of what is malformed. No case states validity itself: an input counts as valid
 * exactly when its expected decoding equals it.
 */
#include <url/Utf8.h>

#include <gtest/gtest.h>

#include <string_view>

TEST(UrlUtf8, LossyDecodeReplacesEachMaximalInvalidSubpart)
{
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80b"
    // would be one escape, not a byte and a letter.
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
        EXPECT_EQ(marl::url::decode_utf8_lossy(c.input), c.expected);
        EXPECT_EQ(marl::url::is_valid_utf8(c.input), c.input == c.expected);
    }
    // The explicit length keeps the embedded NUL; a view built from the bare literal would end
    // after "a".
    EXPECT_EQ(marl::url::decode_utf8_lossy(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
}
