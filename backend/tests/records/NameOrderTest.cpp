/*
 * Checks the order in which names and sources are listed. Names are compared by the bytes of their
 * lower-cased form, and the sorts are checked by joining one field of the sorted elements into a
 * string. Elements with equal keys carry distinct ids or spellings, so a sort that swapped them
 * would give another string.
 */
#include <records/NameOrder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marl::records {
namespace {

TEST(NameOrder, NameLess)
{
    // Both flags false means that the names tie. Both true can't be allowed, since a sort needs a
    // strict order.
    struct Case {
        std::string_view name;
        std::string_view a;
        std::string_view b;
        bool a_first;
        bool b_first;
    };
    // Byte values decide: blank 20 comes before hyphen 2D, and digits before letters. The accented
    // name starts with C3, above "z" at 7A, so it follows "Zoom".
    Case const cases[] = {
        { "case does not count", "apple", "Banana", true, false },
        { "case does not count, the other way", "Banana", "cherry", true, false },
        { "equal after lower-casing", "Git", "git", false, false },
        { "a proper prefix first", "Git", "GitHub Desktop", true, false },
        { "blank before hyphen", "Visual Studio", "Visual-Studio", true, false },
        { "digits before letters", "7-Zip", "Audacity", true, false },
        { "bytes, not an alphabet", "Zoom", "\xc3\x89mile", true, false },
        { "empty first", "", "a", true, false },
        { "empty equals empty", "", "", false, false },
        // ΟΔΟΣ lower-cases to οδος with a final sigma (CF 82), before οδοσ (CF 83).
        { "final sigma", "\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x83", true,
            false },
        { "final sigma equals its lower form", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
            "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", false, false },
        // İ becomes i + U+0307 in the root locale, never a Turkish dotted/dotless i.
        { "capital I with dot above", "\xc4\xb0", "i\xcc\x87", false, false },
        { "I is i, not dotless", "I\xc3\xa9", "i\xc3\xa9", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_less(c.a, c.b), c.a_first);
        EXPECT_EQ(name_less(c.b, c.a), c.b_first);
    }
    // The same capital sigma gives CF 82 at the end of the first word and CF 83 at the start of
    // the second, so lower-casing has to look at the neighbouring letters.
    EXPECT_EQ(lower_name("\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\xa3\xce\x91"),
        "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xcf\x83\xce\xb1");
}

TEST(NameOrder, SortsAreStable)
{
    auto package = [](std::string name, Source source, std::string id) {
        return new_package(std::move(id), std::move(name), source);
    };
    // The ids number the starting order. "git", "Git" and "GIT" tie and stay as 1, 3, 5, between
    // apple (4) and Zoom (2), hence 41352.
    std::vector<Package> packages {
        package("git", Source::Scoop, "1"),
        package("Zoom", Source::Winget, "2"),
        package("Git", Source::Winget, "3"),
        package("apple", Source::Choco, "4"),
        package("GIT", Source::Choco, "5"),
    };
    sort_packages_by_name(packages);
    std::string ids;
    for (auto const& p : packages)
        ids += p.id;
    EXPECT_EQ(ids, "41352");

    std::vector<SearchGroup> groups { { "b", {}, {}, false, {} }, { "A", {}, {}, false, {} },
        { "a", {}, {}, false, {} } };
    sort_groups_by_name(groups);
    EXPECT_EQ(groups[0].name + groups[1].name + groups[2].name, "Aab");

    // w1 and w2 tie and must keep their order. By alphabet choco would come first, but here it
    // comes last.
    std::vector<Package> variants {
        package("x", Source::Choco, "c"),
        package("x", Source::Winget, "w1"),
        package("x", Source::Scoop, "s"),
        package("x", Source::Winget, "w2"),
    };
    sort_variants_by_source(variants);
    ids.clear();
    for (auto const& p : variants)
        ids += p.id + ",";
    EXPECT_EQ(ids, "w1,w2,s,c,");

    std::vector<ManagerStatus> statuses {
        { Source::MsStore, true, false, {} },
        { Source::Choco, true, false, {} },
        { Source::Winget, true, false, {} },
        { Source::Scoop, true, false, {} },
    };
    sort_statuses_by_source(statuses);
    std::string order;
    for (auto const& s : statuses)
        order += std::string(source_name(s.source)) + ",";
    EXPECT_EQ(order, "winget,scoop,choco,msstore,");
}

}
}
