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
        EXPECT_EQ(to_utf8(c.utf16).value(), c.utf8);
        EXPECT_EQ(to_utf8_replacing(c.utf16), c.utf8);
    }
}

TEST(Utf16, RejectsIllFormedUtf8)
{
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

}
}
