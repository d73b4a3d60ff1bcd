/*
 * Checks that an extension becomes a glob pattern matching either case of each letter, with the
 * characters that globs treat specially put in brackets to match themselves.
 */
#include <shell/gtk/Dialogs.h>

#include <gtest/gtest.h>

namespace {

TEST(FileDialog, MatchesExtensionsInAnyCase)
{
    struct Case {
        std::string_view extension;
        std::string_view pattern;
    };
    constexpr Case cases[] = {
        { "exe", "*.[eE][xX][eE]" },
        { "msi", "*.[mM][sS][iI]" },
        { "7z", "*.7[zZ]" },
        { "tar.gz", "*.[tT][aA][rR].[gG][zZ]" },
        { "a[b]*?", "*.[aA][[][bB][]][*][?]" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(marl::shell::extension_pattern(c.extension), c.pattern) << c.extension;
}

}
