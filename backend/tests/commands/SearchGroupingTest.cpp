/*
 * Checks how search results are merged: group_key reduces a name to its letters and digits in
 * lower case, and group_search_results puts packages with equal keys into one group. The first
 * test calls the key function alone; the others build packages and inspect the returned groups.
 * Groups are expected in order of their lower-cased names, with ties in key order, and the
 * variants inside a group by source first and by arrival second.
 */
#include <commands/SearchGrouping.h>

#include <gtest/gtest.h>

namespace {

using marl::records::new_package;
using marl::records::Package;
using marl::records::Source;

TEST(GroupKey, KeepsLettersAndDigitsLowerCased)
{
    struct Case {
        char const* name;
        char const* key;
    };
    // "C++" and "C#" both come down to "c", and "+++" to the empty key. The U+0307 that
    // lower-casing adds is kept, though it is a combining mark and not a letter.
    Case const cases[] = {
        { "Visual Studio Code", "visualstudiocode" }, { "visual-studio-code", "visualstudiocode" },
        { "C++", "c" }, { "C#", "c" }, { "+++", "" }, { "", "" }, { "Café", "café" }, { "7-Zip", "7zip" },
        { "\xC4\xB0stanbul", "i\xCC\x87stanbul" }, // U+0130 maps to i + U+0307
        { "ΟΔΟΣ", "οδοσ" }, // no final-sigma rule: every sigma is σ
        { "Ⅻ", "ⅻ" }, // a letter number
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marl::commands::group_key(c.name), c.key);
    }
}

Package package(char const* id, char const* name, Source source)
{
    return new_package(id, name, source);
}

TEST(GroupSearchResults, GroupsAcrossSourcesAndSorts)
{
    auto scoop_code = package("vscode", "visual-studio-code", Source::Scoop);
    scoop_code.installed = true;
    auto winget_code = package("Microsoft.VisualStudioCode", "Visual Studio Code", Source::Winget);
    winget_code.publisher = "Microsoft";
    auto banana = package("b", "Banana", Source::Choco);
    auto apple = package("a", "apple", Source::Winget);

    // The packages arrive unsorted, so the expected order cannot come from arrival. "apple" must
    // precede "Banana" although the byte 'B' (0x42) is less than 'a' (0x61).
    auto groups = marl::commands::group_search_results({ scoop_code, banana, winget_code, apple });
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "apple");
    EXPECT_EQ(groups[1].name, "Banana");
    auto const& code = groups[2];
    EXPECT_EQ(code.name, "visual-studio-code"); // the first package in arrival order names it
    EXPECT_EQ(code.publisher, "Microsoft"); // the first publisher present, from another package
    // Only the Scoop package is installed, and one is enough for the group.
    EXPECT_TRUE(code.installed);
    ASSERT_EQ(code.variants.size(), 2u);
    EXPECT_EQ(code.variants[0].source, Source::Winget);
    EXPECT_EQ(code.variants[1].source, Source::Scoop);
}

TEST(GroupSearchResults, GroupsWithEqualNamesKeepTheirKeyOrder)
{
    // The keys differ (σ against ς), the names compare equal once lower-cased: the groups stay in
    // key order whatever order the packages came in.
    auto capital = package("a", "ΟΔΟΣ", Source::Winget);
    auto small = package("b", "οδος", Source::Scoop);
    for (auto const& input :
        { std::vector<Package> { capital, small }, std::vector<Package> { small, capital } }) {
        auto groups = marl::commands::group_search_results(input);
        ASSERT_EQ(groups.size(), 2u);
        // This key ends in ς (U+03C2), which sorts before the σ (U+03C3) that ends the other.
        EXPECT_EQ(groups[0].name, "οδος");
        EXPECT_EQ(groups[1].name, "ΟΔΟΣ");
    }
}

TEST(GroupSearchResults, KeepsEveryPackageAndTheArrivalOrderWithinASource)
{
    auto first = package("git-1", "Git", Source::Winget);
    auto second = package("git-2", "git", Source::Winget);
    // The same package is passed twice and must give two variants: equal ids are not merged.
    auto groups = marl::commands::group_search_results({ first, second, first });
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].variants.size(), 3u);
    EXPECT_EQ(groups[0].variants[0].id, "git-1");
    EXPECT_EQ(groups[0].variants[1].id, "git-2");
    EXPECT_EQ(groups[0].variants[2].id, "git-1");
}

}
