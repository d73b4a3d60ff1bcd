/*
 * Checks which addresses may be opened and in what form they are handed over. The allowed ones go
 * through openable_address alone, so the tests start no program for them, while open_address is
 * called just with addresses it must refuse.
 */
#include <desktop/Opener.h>

#include <gtest/gtest.h>

namespace {

using marl::desktop::open_address;
using marl::desktop::openable_address;

// Quotes the address exactly as it was given, so an empty one leaves nothing before the colon.
std::string refusal(std::string_view address)
{
    return "not allowed to open " + std::string(address)
        + ": only mailto:, tel:, http: and https: addresses are opened";
}

TEST(Opener, OpensOnlyMailTelephoneAndWebAddresses)
{
    struct Case {
        std::string_view address;
        std::string_view handed_over;
    };
    // The address comes back normalized: scheme and host in lower case, the path's case kept, and
    // a missing path turned into a slash.
    constexpr Case allowed[] = {
        { "https://example.com/a?b=c#d", "https://example.com/a?b=c#d" },
        { "http://example.com", "http://example.com/" },
        { "HTTPS://Example.COM/Path", "https://example.com/Path" },
        { "mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi" },
        { "tel:+49-30-1234", "tel:+49-30-1234" },
        // Spaces and quotes never reach anything as words: they are encoded in the one argument.
        { "https://example.com/a b\"c'd;$(x)", "https://example.com/a%20b%22c'd;$(x)" },
    };
    for (auto const& c : allowed) {
        auto result = openable_address(c.address);
        ASSERT_FALSE(result.is_error()) << c.address << ": " << result.error().message;
        EXPECT_EQ(result.value(), c.handed_over);
    }

    constexpr std::string_view refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "data:text/html,<b>x</b>",
        "ftp://example.com/",
        "marl://localhost/settings",
        "smb://server/share",
        "-https://example.com",
        "--help",
        "example.com",
        "https://",
        "",
    };
    for (auto address : refused) {
        auto result = openable_address(address);
        ASSERT_TRUE(result.is_error()) << address;
        EXPECT_EQ(result.error().message, refusal(address));
    }
}

// Refused before anything is started.
TEST(Opener, OpensNothingItRefuses)
{
    // In the last address the drive letter stands where a scheme would, and it is not an allowed
    // one.
    for (auto address : { "file:///etc/passwd", "javascript:alert(1)", "C:\\Windows\\System32\\calc.exe" }) {
        auto opened = open_address(address);
        ASSERT_TRUE(opened.is_error());
        EXPECT_EQ(opened.error().message, refusal(address));
    }
}

}
