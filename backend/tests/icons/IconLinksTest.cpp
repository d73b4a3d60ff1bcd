/*
 * Checks how an icon address is picked from the text of a web page. The page is first cut at the
 * end of its head, then the link tags in that part are scored by rel and sizes, and the best one's
 * href is resolved against the page's address. The first two tests pin the cutting and the scoring
 * on their own, and the later ones run the whole search. The tags are found by a plain text scan
 * and not by an HTML parser, and many cases fix the results that follow from this.
 */
#include <icons/IconLinks.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::icons {
namespace {

// The cut falls just before the first complete "</head>" in any mix of case. Without one, as with
// "a</head" that lacks its ">", the page is kept whole.
TEST(PageHead, CutAtTheFirstHeadEndTag)
{
    struct Case {
        std::string_view name, page, head;
    };
    constexpr Case cases[] = {
        { "lower case", "<head><link></head><body></head>", "<head><link>" },
        { "capitals", "<HEAD>a</HEAD>b", "<HEAD>a" },
        { "mixed", "a</HeAd>b", "a" },
        { "none", "<head><link>", "<head><link>" },
        { "unfinished tag", "a</head", "a</head" },
        // A dotted capital I grows when lower-cased; the cut is made on the original bytes.
        { "non-ASCII before", "\xC4\xB0\xC4\xB0</head>x", "\xC4\xB0\xC4\xB0" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_head(c.page), c.head);
    }
}

// The score is the number before the first "x" of sizes, or 0 if that is no 32-bit number, plus
// 250 for an apple touch icon; a total of 0 becomes 1. So "180x180" gives 180 + 250 = 430, and
// "-250x-250" gives 0 and therefore 1.
TEST(IconLinkScore, SizeAndAppleTouchBonus)
{
    struct Case {
        std::string_view rel;
        std::optional<std::string_view> sizes;
        std::int32_t score;
    };
    // Only the first size counts, so "16x16 32x32" scores 16. The lowest 32-bit value is written
    // as a subtraction because 2147483648 does not fit an int literal. In the last case 2147483647
    // + 250 wraps to -2147483399.
    std::vector<Case> const cases {
        { "icon", std::nullopt, 1 },
        { "shortcut icon", "any", 1 },
        { "icon", "32x32", 32 },
        { "icon", "16x16 32x32", 16 },
        { "icon", "192X192", 192 },
        { "icon", " 48 x48", 48 },
        { "icon", "+64x64", 64 },
        { "icon", "-5x-5", -5 },
        { "icon", "4294967296x1", 1 },
        { "icon", "2147483647x1", 2147483647 },
        { "icon", "-2147483648", -2147483647 - 1 },
        { "icon", "2147483648x1", 1 },
        { "icon", "+-4x4", 1 },
        { "icon", "0x0", 1 },
        { "apple-touch-icon", std::nullopt, 250 },
        { "apple-touch-icon", "180x180", 430 },
        { "apple-touch-icon-precomposed", "152x152", 402 },
        { "apple-touch-icon", "-250x-250", 1 },
        // The bonus wraps around in 32 bits.
        { "apple-touch-icon", "2147483647x1", -2147483647 + 248 },
    };
    for (auto const& c : cases) {
        // The "(none)" tells a missing sizes attribute from an empty one in the trace.
        SCOPED_TRACE(std::string(c.rel) + " " + std::string(c.sizes.value_or("(none)")));
        EXPECT_EQ(icon_link_score(c.rel, c.sizes), c.score);
    }
}

// A candidate needs a rel that names an icon, other than mask-icon, and an href that is not blank.
// A later candidate wins only with a higher score, so the earlier of equals stays. The first is
// taken whatever its score, which is why -5 is kept when -7 follows.
TEST(BestIconLink, ChoosesTheBestCandidateOfTheHead)
{
    struct Case {
        std::string_view name;
        std::string page;
        std::optional<std::string_view> link;
    };
    // An apple touch icon without a size scores 250 and beats 192. Only the winner is resolved: if
    // its address is invalid the answer is nothing, and the next best is not tried. The scan takes
    // the first "rel" it meets, even inside data-rel, ends a tag at the first ">", ends a value at
    // either kind of quote, and does not skip comments.
    std::vector<Case> const cases {
        { "one icon", "<link rel='icon' href='/favicon.ico'>", "https://example.com/favicon.ico" },
        { "relative to the base", "<link rel=\"icon\" href=\"favicon.png\">",
            "https://example.com/app/favicon.png" },
        { "larger size wins",
            "<link rel='icon' sizes='16x16' href='/16.png'><link rel='icon' sizes='32x32' href='/32.png'>",
            "https://example.com/32.png" },
        { "apple touch icon over a sized icon",
            "<link rel='icon' sizes='192x192' href='/192.png'><link rel='apple-touch-icon' "
            "href='/apple.png'>",
            "https://example.com/apple.png" },
        { "mask icon is no candidate",
            "<link rel='mask-icon' sizes='999x999' href='/mask.svg'><link rel='icon' href='/i.png'>",
            "https://example.com/i.png" },
        { "only a mask icon", "<link rel='mask-icon' href='/mask.svg'>", std::nullopt },
        { "manifest and style sheet",
            "<link rel='manifest' href='/m.json'><link rel='stylesheet' href='/s.css'>", std::nullopt },
        { "the earlier of equals",
            "<link rel='icon' href='/first.png'><link rel='shortcut icon' href='/second.png'>",
            "https://example.com/first.png" },
        { "a negative first stays best",
            "<link rel='icon' sizes='-5x-5' href='/a.png'><link rel='icon' sizes='-7x-7' href='/b.png'>",
            "https://example.com/a.png" },
        { "after the head",
            "<link rel='icon' href='/in.png'></HEAD><link rel='icon' sizes='64x64' href='/out.png'>",
            "https://example.com/in.png" },
        { "only after the head", "</head><link rel='icon' href='/out.png'>", std::nullopt },
        { "no head end: whole page", "<body><link rel='icon' href='/body.png'>",
            "https://example.com/body.png" },
        { "unquoted values", "<link rel=icon href=/a.png>", std::nullopt },
        { "empty href", "<link rel='icon' href=''>", std::nullopt },
        { "blank href", "<link rel='icon' href='  '><link rel='icon' href='/b.png'>",
            "https://example.com/b.png" },
        { "rel in capitals, href keeps its case", "<LINK REL='Shortcut ICON' HREF='/Fav.ICO'>",
            "https://example.com/Fav.ICO" },
        { "data-rel is taken for rel", "<link data-rel='x' rel='icon' href='/a.png'>", std::nullopt },
        { "a > inside a value ends the tag", "<link href='/a>b' rel='icon'>", std::nullopt },
        { "inside a comment", "<!-- <link rel='icon' href='/old.png'> -->", "https://example.com/old.png" },
        { "quotes of either kind", "<link rel=\"icon' href='/mixed.png\">", "https://example.com/mixed.png" },
        { "blanks around =", "<link rel = 'icon' href =\n'/spaced.png'>", "https://example.com/spaced.png" },
        { "href kept with its blanks", "<link rel='icon' href=' /b.png '>", "https://example.com/b.png" },
        { "rel with no icon", "<link rel='preload' href='/icon.png'>", std::nullopt },
        { "linkx is no link tag", "<linkx rel='icon' href='/x.png'>", std::nullopt },
        { "absolute link", "<link rel='icon' href='https://cdn.example.net/i.png'>",
            "https://cdn.example.net/i.png" },
        { "best does not resolve",
            "<link rel='icon' sizes='64x64' href='http://exa mple.com/a.png'><link rel='icon' "
            "href='/ok.png'>",
            std::nullopt },
        { "no tags", "<html><head><title>x</title></head>", std::nullopt },
    };
    // The base has a folder in its path, so "favicon.png" resolves below /app/ while
    // "/favicon.ico" resolves from the root.
    auto base = url::Url::parse("https://example.com/app/index.html");
    ASSERT_FALSE(base.is_error());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = best_icon_link(c.page, *base);
        if (c.link) {
            ASSERT_TRUE(link);
            EXPECT_EQ(link->serialize(), *c.link);
        } else {
            // The message is evaluated only when the check fails, that is when a link exists, so
            // the empty optional is not dereferenced.
            EXPECT_FALSE(link) << link->serialize();
        }
    }
}

TEST(BestIconLink, InvalidUtf8IsReadAsReplacementCharacters)
{
    auto base = *url::Url::parse("https://example.com/");
    // FF and FE cannot occur in valid UTF-8. They must not stop the scan from reaching the link
    // behind them.
    auto link = best_icon_link("<title>\xFF\xFE</title><link rel='icon' href='/i.png'>", base);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->serialize(), "https://example.com/i.png");
}

// Each of these would make a naive scan search to the end of the head again at every "<link":
// minutes for 6 MB. They must come back with the right answer, in no time (see the benchmark).
TEST(BestIconLink, HostileHeadsAnswerNothing)
{
    auto base = *url::Url::parse("https://example.com/");
    // Six bytes a time make a million openings with no ">" anywhere, so no tag is ever complete.
    std::string repeated_open;
    while (repeated_open.size() < 6'000'000)
        repeated_open += "<link ";
    EXPECT_FALSE(best_icon_link(repeated_open, base));

    // Neither the quote nor the tag is closed, so the search for the value's end runs through all
    // six million bytes.
    std::string unclosed_value = "<link rel='icon' href='" + std::string(6'000'000, 'a');
    EXPECT_FALSE(best_icon_link(unclosed_value, base));

    // Here the tag does end, but none of its 1.2 million "rel=" has a quoted value, so there is no
    // candidate.
    std::string rel_without_quote = "<link";
    for (std::size_t i = 0; i < 1'200'000; ++i)
        rel_without_quote += " rel=";
    rel_without_quote += ">";
    EXPECT_FALSE(best_icon_link(rel_without_quote, base));

    // The same million openings, now closed by a single ">", count as one tag. Its attributes
    // stand at the very end and must still be found.
    std::string one_huge_tag = repeated_open + "rel='icon' href='/huge.png'>";
    auto link = best_icon_link(one_huge_tag, base);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->serialize(), "https://example.com/huge.png");
}

}
}
