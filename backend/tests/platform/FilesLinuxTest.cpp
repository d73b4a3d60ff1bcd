/*
 * Checks the parts of the file functions that depend on Linux: the refusal of special files, the
 * permission bits after a replace, the longest file name and the exact error texts. Each test
 * works in a temporary folder of its own and goes through read_file, replace_file or remove_file,
 * while mode_of asks the system directly.
 */
#include <platform/Files.h>

#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace marl::platform {
namespace {

// A failed stat gives 0, which equals neither 0644 nor 0600, so a missing file fails the
// comparison. The mask drops the file type and keeps the set-id and sticky bits, so a stray one of
// those shows as well.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// A FIFO would block the reader and a device would run on without end.
TEST(FilesLinux, RefusesFifosAndDevices)
{
    marl::testing::TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (auto const& file : { folder / "fifo", std::filesystem::path("/dev/zero") }) {
        SCOPED_TRACE(file.string());
        auto bytes = read_file(file, 100);
        ASSERT_TRUE(bytes.is_error());
        EXPECT_EQ(bytes.error().message, "not a regular file");
        EXPECT_EQ(bytes.error().kind, ErrorKind::Io);
    }
}

TEST(FilesLinux, ReplacedFilesTakeTheModeOfTheirAccess)
{
    marl::testing::TempFolder folder;
    auto file = folder / "curated.json";
    ASSERT_FALSE(replace_file(file, "shared").is_error());
    EXPECT_EQ(mode_of(file), 0644u);
    // The file exists with 0644 by now, so the access asked for has to win over the mode of the
    // file it replaces.
    ASSERT_FALSE(replace_file(file, "secret", FileAccess::OwnerOnly).is_error());
    EXPECT_EQ(mode_of(file), 0600u);
}

// The temporary name must fit wherever the final one does.
TEST(FilesLinux, ReplaceFileTakesTheLongestNameTheSystemAllows)
{
    marl::testing::TempFolder folder;
    for (std::size_t length : { 235u, 255u }) {
        SCOPED_TRACE(length);
        auto file = folder / std::string(length, 'n');
        ASSERT_FALSE(replace_file(file, "bytes").is_error());
        EXPECT_EQ(MUST(read_file(file, 100)), "bytes");
        std::filesystem::remove(file);
    }
    // The loop removed both files, so an entry still here would be a leftover temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FilesLinux, FailuresCarryTheSystemsText)
{
    marl::testing::TempFolder folder;
    std::filesystem::create_directories(folder / "taken");
    struct Case {
        std::string_view name;
        ErrorOr<void> outcome;
        std::string_view message;
    };
    // The calls run in row order while this table is built. The failed replace must leave "taken"
    // a folder for the last row.
    Case const cases[] = {
        { "replacing a folder", replace_file(folder / "taken", "new"), "Is a directory (os error 21)" },
        { "no folder", replace_file(folder / "missing/curated.json", "new"),
            "No such file or directory (os error 2)" },
        { "name too long", replace_file(folder / std::string(256, 'n'), "new"),
            "File name too long (os error 36)" },
        { "removing a folder", remove_file(folder / "taken"), "Is a directory (os error 21)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.outcome.is_error());
        EXPECT_EQ(c.outcome.error().message, c.message);
    }
}

}
}
