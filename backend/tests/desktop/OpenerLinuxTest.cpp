#include <desktop/Opener.h>
#include <desktop/OpenerLinux.h>

#include <platform/Files.h>

#include <gtest/gtest.h>

#include <support/TempFolder.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using marl::desktop::open_address_with;
using marl::desktop::opener_command;
using marl::testing::TempFolder;

TEST(OpenerLinux, HandsTheAddressToXdgOpenAsOneArgument)
{
    EXPECT_EQ(opener_command("https://example.com/a b"),
        (std::vector<std::string> { "xdg-open", "https://example.com/a b" }));
}

// A stand-in opener that records the arguments it was given, one per line.
TEST(OpenerLinux, RunsTheOpenerWithTheCheckedAddressAndNoShell)
{
    TempFolder folder;
    auto record = folder / "arguments";
    auto opener = folder / "fake-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string()
            + ".part'; done\nmv '" + record.string() + ".part' '" + record.string() + "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

    auto opened = open_address_with("https://example.com/?q=a;touch%20x&b='c'", opener.string());
    ASSERT_FALSE(opened.is_error()) << opened.error().message;
    auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(
        MUST(marl::platform::read_file(record, 1000)), "https://example.com/?q=a;touch%20x&b=%27c%27\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));

    auto refused = open_address_with("file:///etc/passwd", opener.string());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind, marl::ErrorKind::InvalidArgument);

    auto missing = open_address_with("https://example.com/", (folder / "no-such-opener").string());
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message,
        "failed to run `" + (folder / "no-such-opener").string()
            + "`: No such file or directory (os error 2)");
}

}
