/*
 * Checks that resource_folder() succeeds and names a folder with an entry called curated_tests.
 */
#include <platform/KnownFolders.h>

#include <gtest/gtest.h>

#include <filesystem>

TEST(KnownFolders, ResourceFolderIsTheProgramsFolder)
{
    auto folder = marl::platform::resource_folder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(std::filesystem::exists(*folder / "curated_tests"));
}
