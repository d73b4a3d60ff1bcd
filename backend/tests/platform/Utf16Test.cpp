/*
 * Checks the conversions between UTF-8 and UTF-16 in two flavours: the strict ones return an error
 * for ill-formed input, the replacing ones put U+FFFD in its place. Well-formed text must come out
 * the same from both, in either direction. The ill-formed tables pin the error message and how
 * many replacement characters a fault gives.
 */
#include <platform/Utf16.h>

#include <gtest/gtest.h>

namespace marl::platform {
namespace {

TEST(Utf16, ConvertsBothWays)
{
    struct Case {
        std::string_view name;
        std::string_view utf8;
        std::u16string_view utf16;
    };
    // The emoji U+1F600 takes two UTF-16 units: less 0x10000 it is 0xF600, whose upper ten bits
    // give 0xD83D and lower ten 0xDE00. The NUL case passes its length, or the view would end
    // after "a".
    Case const cases[] = {
        { "empty", "", u"" },
        { "ascii", "Editor 2.1", u"Editor 2.1" },
        { "two and three bytes", "Größe ✓", u"Größe ✓" },
        { "surrogate pair", "😀x", u"😀x" },
        { "NUL inside", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf16(c.utf8).value(), c.utf16);
        EXPECT_EQ(to_utf16_replacing(c.utf8), c.utf16);
        EXPECT_EQ(to_utf8(c.utf16).value(), c.utf8);
        EXPECT_EQ(to_utf8_replacing(c.utf16), c.utf8);
    }
}

TEST(Utf16, RejectsIllFormedUtf8)
{
    // In order: a byte UTF-8 never uses, a lead byte without its second, an overlong NUL, an
    // encoded surrogate, a value past U+10FFFF and a stray continuation byte.
    for (std::string_view bad :
        { "\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\x80" }) {
        SCOPED_TRACE(testing::PrintToString(bad));
        auto result = to_utf16(bad);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, "invalid UTF-8");
    }
}

TEST(Utf16, UnpairedSurrogatesAreRejectedOrReplaced)
{
    struct Case {
        std::string_view name;
        std::u16string utf16;
        std::string_view replaced;
    };
    // Each unpaired unit gives one U+FFFD. The first literal is split because "\xBDA" would be
    // read as a single hex escape.
    Case const cases[] = {
        { "lone high", { char16_t { 0xD83D }, u'A' },
            "\xEF\xBF\xBD"
            "A" },
        { "lone low", { u'A', char16_t { 0xDE00 } }, "A\xEF\xBF\xBD" },
        { "two highs", { char16_t { 0xD83D }, char16_t { 0xD83D } }, "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "reversed pair", { char16_t { 0xDE00 }, char16_t { 0xD83D } }, "\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto strict = to_utf8(c.utf16);
        ASSERT_TRUE(strict.is_error());
        EXPECT_EQ(strict.error().message, "invalid UTF-16");
        EXPECT_EQ(to_utf8_replacing(c.utf16), c.replaced);
    }
}

TEST(Utf16, IllFormedUtf8IsReplacedNotLost)
{
    struct Case {
        std::string_view name;
        std::string_view utf8;
        std::u16string_view utf16;
    };
    // After ED only 80 to 9F may follow, so ED A0 80 is three separate faults and gives three
    // U+FFFD; a lead byte cut off by the end gives one.
    Case const cases[] = {
        // A system text in the ANSI code page: "Gerät fehlt" with cp1252's "ä".
        { "single-byte code page", "Ger\xE4t fehlt", u"Ger\uFFFDt fehlt" },
        { "truncated sequence at the end", "ok\xC3", u"ok\uFFFD" },
        { "surrogate encoded in UTF-8",
            "a\xED\xA0\x80"
            "b",
            u"a\uFFFD\uFFFD\uFFFDb" },
        { "overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD" },
        { "valid text after invalid", "\xFF\xE2\x9C\x93", u"\uFFFD\u2713" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf16_replacing(c.utf8), c.utf16);
    }
}

}
}
