/*
 * Checks which addresses may be opened and in what form they reach the opener. openable_address
 * either returns the address in normal form or refuses it, and opener_command turns an address
 * into an argument list. open_address joins the check and the launch; it is run here against a
 * small script that records its arguments.
 */
#include <platform/Opener.h>

#include <gtest/gtest.h>

#include <shell/ShellTestSupport.h>

#include <chrono>
#include <thread>

namespace {

using marl::platform::open_address;
using marl::platform::openable_address;
using marl::platform::opener_command;
using marl::shell::testing::TempFolder;

// The address appears in the message as it was given, not in normal form.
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

    // Besides other schemes, this covers text with no scheme, a web address with no host, and a
    // leading dash, which a command could take for an option.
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

TEST(Opener, HandsTheAddressToXdgOpenAsOneArgument)
{
    // The space stays as it is: this step neither checks nor encodes, it only keeps the address in
    // one element.
    EXPECT_EQ(opener_command("https://example.com/a b"),
        (std::vector<std::string> { "xdg-open", "https://example.com/a b" }));
}

// A stand-in opener that records the arguments it was given, one per line.
TEST(Opener, RunsTheOpenerWithTheCheckedAddressAndNoShell)
{
    TempFolder folder;
    auto record = folder / "arguments";
    auto opener = folder / "fake-open";
    // The script writes to a `.part` file and renames it last, so the record exists only once it
    // is complete. An address split into words would show as several lines.
    marl::shell::testing::write_file(opener,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + ".part'; done\nmv '"
            + record.string() + ".part' '" + record.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

    // A shell would end a command at `;` and at `&`. Here both arrive as plain characters, the
    // quotes arrive as %27, and the %20 is not encoded a second time.
    auto opened = open_address("https://example.com/?q=a;touch%20x&b='c'", opener.string());
    ASSERT_FALSE(opened.is_error()) << opened.error().message;
    // The script may still be running when open_address returns, so the test polls for the record,
    // for 30 seconds at the longest.
    auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(marl::shell::testing::read_file(record), "https://example.com/?q=a;touch%20x&b=%27c%27\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));

    // The opener works, so this refusal comes from the check inside open_address itself.
    auto refused = open_address("file:///etc/passwd", opener.string());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, refusal("file:///etc/passwd"));

    auto missing = open_address("https://example.com/", (folder / "no-such-opener").string());
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message,
        "failed to run `" + (folder / "no-such-opener").string()
            + "`: No such file or directory (os error 2)");
}

}
