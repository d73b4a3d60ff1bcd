/*
 * Runs three independent text helpers over edge cases: removing a leading byte order mark,
 * shortening a value for a message, and comparing text without regard to ASCII case.
 */
#include <core/Text.h>

#include <gtest/gtest.h>

#include <string>

namespace marl {
namespace {

TEST(Text, StripsOneLeadingByteOrderMark)
{
    struct Case {
        std::string_view name, output, expected;
    };
    // The mark is the three bytes EF BB BF. It goes only when whole and at the very start, so EF
    // BB alone stays.
    Case const cases[] = {
        { "one mark", "\xEF\xBB\xBFyes", "yes" },
        { "only the first of two", "\xEF\xBB\xBF\xEF\xBB\xBFyes", "\xEF\xBB\xBFyes" },
        { "no mark", "yes", "yes" },
        { "mark later", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF" },
        { "a partial mark", "\xEF\xBB", "\xEF\xBB" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_byte_order_mark(c.output), c.expected);
    }
}

TEST(Text, ShortensLongValuesForMessages)
{
    std::string const limit(MAX_QUOTED_CHARACTERS, 'a');
    EXPECT_EQ(shorten_for_message(""), "");
    EXPECT_EQ(shorten_for_message(limit), limit);
    // Both extra characters give way to one ellipsis, so a shortened text is one character longer
    // than the limit.
    EXPECT_EQ(shorten_for_message(limit + "bc"), limit + "\u2026");
    // Invalid bytes count one character each, and a sequence is never cut in two.
    std::string const invalid(MAX_QUOTED_CHARACTERS + 1, '\xFF');
    EXPECT_EQ(shorten_for_message(invalid), invalid.substr(0, MAX_QUOTED_CHARACTERS) + "\u2026");
    std::string const emoji = "\xF0\x9F\x98\x80";
    std::string many;
    for (std::size_t i = 0; i <= MAX_QUOTED_CHARACTERS; ++i)
        many += emoji;
    // The limit counts characters, not bytes: each emoji takes four bytes, hence the factor of 4.
    EXPECT_EQ(shorten_for_message(many), many.substr(0, 4 * MAX_QUOTED_CHARACTERS) + "\u2026");
}

TEST(Text, EqualsIgnoringAsciiCaseOnly)
{
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // '@' and '`' differ only in the bit 0x20, as 'A' and 'a' do, and so do the second bytes of É
    // and é (0x89 and 0xA9). A comparison that merely ignored that bit would wrongly match them.
    constexpr Case cases[] = {
        { "MARL_SERVE_TOKEN", "marl_serve_token", true },
        { ".Exe", ".EXE", true },
        { "", "", true },
        { "abc", "abcd", false },
        // Neighbours of the letters and non-ASCII bytes are compared as they are.
        { "@[", "`{", false },
        { "\xC3\x89", "\xC3\xA9", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
    }
}

}
}
