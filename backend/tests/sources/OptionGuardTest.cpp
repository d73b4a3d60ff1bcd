#include <sources/OptionGuard.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::sources {
namespace {

// Any dash character at the start may be taken for an option's "-": the package managers' own
// command-line readers (PowerShell's among them) accept typographic dashes there.
TEST(OptionGuard, RefusesAValueBeginningWithAnyDash)
{
    struct Case {
        std::string_view value;
        std::string_view prefixes;
        // The first character as the message quotes it; empty when the value passes.
        std::string_view refused_as;
    };
    Case const cases[] = {
        { "-y", "-", "-" },
        { "--source=https://example.com", "-", "-" },
        { "/s=C:\\feed", "-/", "/" },
        { "\u2013source", "-", "\u2013" }, // en dash
        { "\u2014force", "-", "\u2014" }, // em dash
        { "\u2010y", "-", "\u2010" }, // hyphen
        { "\u2E3Ay", "-", "\u2E3A" }, // two-em dash
        { "\uFE63y", "-", "\uFE63" }, // small hyphen-minus
        { "\uFF0Dy", "-/", "\uFF0D" }, // fullwidth hyphen-minus
        { "\u2015x", "-", "\u2015" }, // horizontal bar
        { "/s", "-", "" },
        { "7zip", "-/", "" },
        { "Mozilla.Firefox-ESR", "-", "" },
        { "x\u2014y", "-", "" },
        { "x/-", "-/", "" },
        { "\u2212x", "-", "\u2212" }, // minus sign: category Sm, yet it reads as a dash
        { " -x", "-", " -" },
        { "\t--force", "-", "\t-" },
        { "\u00A0-x", "-", "\u00A0-" }, // no-break space
        { " \u00A0\t\u2013x", "-", " \u00A0\t\u2013" },
        { "  /s", "-/", "  /" },
        { " x -y", "-", "" },
        { "x\u2212", "-", "" },
        { " ", "-", "" },
        { "\xE2\x80", "-", "" }, // a dash cut short is no character at all
        { "", "-/", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto refusal = refuse_option_like("choco", "package id", c.value, c.prefixes);
        if (c.refused_as.empty()) {
            EXPECT_FALSE(refusal.has_value());
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, ErrorKind::InvalidArgument);
        EXPECT_EQ(refusal->message,
            "refused package id `" + std::string(c.value) + "`: a package id beginning with \""
                + std::string(c.refused_as) + "\" would be read by choco as an option");
    }
}

}
}
