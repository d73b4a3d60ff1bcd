/*
 * Checks that resource_folder gives the folder holding the running program, taken as the parent of
 * what program_path returns.
 */
#include <platform/KnownFolders.h>

#include <gtest/gtest.h>

#include <filesystem>

TEST(KnownFolders, ResourceFolderIsTheProgramsFolder)
{
    auto folder = marl::platform::resource_folder();
    ASSERT_TRUE(folder);
    auto program = marl::platform::program_path();
    ASSERT_FALSE(program.is_error()) << program.error().message;
    EXPECT_EQ(*folder, program.value().parent_path());
}
