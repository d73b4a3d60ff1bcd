#include <desktop/UpdaterFiles.h>

#include <platform/Files.h>

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

namespace {

// Where the checked installer waits for its run: a folder of its own each time, and a file that
// is made new, never one that someone put there first.
TEST(UpdaterWindows, KeepsTheInstallerInAFreshFolderOfItsOwn)
{
    auto first = MUST(marl::desktop::detail::private_download_folder());
    auto second = MUST(marl::desktop::detail::private_download_folder());
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::is_empty(first));
    EXPECT_EQ(marl::desktop::detail::installer_file_name(), "installer.exe");

    auto installer = first / marl::desktop::detail::installer_file_name();
    ASSERT_FALSE(marl::desktop::detail::write_executable(installer, "MZ signed bytes").is_error());
    EXPECT_EQ(MUST(marl::platform::read_file(installer, 100)), "MZ signed bytes");

    auto planted = second / marl::desktop::detail::installer_file_name();
    std::ofstream(planted, std::ios::binary) << "planted";
    auto refused = marl::desktop::detail::write_executable(planted, "MZ signed bytes");
    ASSERT_TRUE(refused.is_error());
    EXPECT_TRUE(refused.error().message.starts_with("failed to save the update: "))
        << refused.error().message;
    EXPECT_EQ(MUST(marl::platform::read_file(planted, 100)), "planted");

    std::error_code ignored;
    std::filesystem::remove_all(first, ignored);
    std::filesystem::remove_all(second, ignored);
}

}
