/*
 * Pins down how a source and an id become the key by which catalog entries are compared: the id is
 * trimmed and lower-cased by Unicode rules, and the source is kept beside it.
 */
#include <curated/CatalogKey.h>

#include <gtest/gtest.h>

using marl::curated::catalog_key;
using marl::records::Source;

TEST(CatalogKey, TrimsUnicodeWhiteSpaceAndLowerCasesFully)
{
    struct Case {
        std::string_view name, id, key;
    };
    constexpr Case cases[] = {
        { "ascii", "Mozilla.Firefox", "mozilla.firefox" },
        { "blanks and tabs", " \tMozilla.Firefox\n ", "mozilla.firefox" },
        { "no-break and ideographic spaces", "\u00a0\u3000Git.Git\u2003", "git.git" },
        { "inner blanks stay", " A  B ", "a  b" },
        // Not White_Space: the zero-width space is kept.
        { "zero-width space", "\u200bApp", "\u200bapp" },
        // Full mapping: one character becomes two.
        { "dotted capital I", "\u0130stanbul", "i\u0307stanbul" },
        { "non-ascii letters", "\u00c9DITEUR.\u00c5", "\u00e9diteur.\u00e5" },
        { "final sigma in the root locale", "\u039f\u03a3", "\u03bf\u03c2" },
        { "empty", "", "" },
        { "only blanks", " \u00a0 ", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalog_key(Source::Winget, c.id).id, c.key);
    }
}

TEST(CatalogKey, SourceIsPartOfTheKey)
{
    // The same package written differently gives equal keys, while the same id from two sources
    // gives different ones.
    EXPECT_EQ(catalog_key(Source::Winget, " Git.Git"), catalog_key(Source::Winget, "git.git"));
    EXPECT_NE(catalog_key(Source::Winget, "git"), catalog_key(Source::Scoop, "git"));
}
