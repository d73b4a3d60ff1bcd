#include <desktop/Opener.h>

#include <platform/Environment.h>
#include <platform/Files.h>

#include <gtest/gtest.h>

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>
#include <support/WaitUntil.h>

#include <filesystem>
#include <fstream>

namespace {

using marl::desktop::open_address;
using marl::testing::ScopedVariable;
using marl::testing::TempFolder;

// The text of `file` once it exists; empty if it never appears.
std::string read_when_written(std::filesystem::path const& file)
{
    marl::testing::wait_until([&] { return std::filesystem::exists(file); });
    auto text = marl::platform::read_file(file, 10000);
    return text.is_error() ? std::string() : text.release_value();
}

// The system's opener is found on PATH: a stand-in xdg-open there records the number of arguments
// it was given, then each on a line of its own.
TEST(OpenerLinux, HandsTheCheckedAddressToXdgOpenAsItsOneArgument)
{
    TempFolder folder;
    auto const bin = folder / "bin";
    std::filesystem::create_directory(bin);
    auto const record = folder / "arguments";
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string()
            + ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    auto const path = marl::platform::environment_variable("PATH");
    ScopedVariable on_path("PATH", bin.string() + (path ? ":" + *path : ""));

    struct Case {
        std::string_view address;
        std::string_view received;
    };
    // Each character a shell would act on stays inside the one argument: a shell reading the
    // address would split it, cut it short or replace a part of it.
    Case const cases[] = {
        { "https://example.com/a b", "https://example.com/a%20b" },
        { "https://example.com/?q=a;touch%20x&b='c'", "https://example.com/?q=a;touch%20x&b=%27c%27" },
        { "https://example.com/$(touch x)`touch x`", "https://example.com/$(touch%20x)%60touch%20x%60" },
        { "https://example.com/a|touch x>y", "https://example.com/a|touch%20x%3Ey" },
        { "mailto:a@example.com?subject=\"x\" & touch x",
            "mailto:a@example.com?subject=%22x%22%20&%20touch%20x" },
        { "tel:+49-30-1234", "tel:+49-30-1234" },
    };
    for (auto const& c : cases) {
        std::filesystem::remove(record);
        auto opened = open_address(c.address);
        ASSERT_FALSE(opened.is_error()) << c.address << ": " << opened.error().message;
        EXPECT_EQ(read_when_written(record), "1\n" + std::string(c.received) + "\n") << c.address;
    }

    // A refused address starts nothing.
    std::filesystem::remove(record);
    auto refused = open_address("file:///etc/passwd");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind, marl::ErrorKind::InvalidArgument);
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(OpenerLinux, SaysSoWhenThereIsNoOpener)
{
    TempFolder folder;
    ScopedVariable nowhere("PATH", folder.path().string());
    auto missing = open_address("https://example.com/");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message, "failed to run `xdg-open`: No such file or directory (os error 2)");
}

}
