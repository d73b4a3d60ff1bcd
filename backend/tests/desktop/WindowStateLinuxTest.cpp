#include <desktop/WindowState.h>

#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Where the window was is the user's own business: nobody else may read the file.
TEST(WindowStateLinux, TheFileIsTheUsersAlone)
{
    marl::testing::TempFolder folder;
    auto file = folder / ".window-state.json";
    ASSERT_FALSE(
        marl::desktop::write_window_state(file, "main", { 900, 700, 0, 0, 0, 0, false, true, true, false })
            .is_error());
    struct stat info { };
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}
