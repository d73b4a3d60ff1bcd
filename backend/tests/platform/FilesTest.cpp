#include <platform/Files.h>

#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace marl::platform {
namespace {

class FilesTest : public ::testing::Test {
protected:
    std::filesystem::path path(std::string_view name) const { return m_folder / name; }

    static void write(std::filesystem::path const& file, std::string_view content)
    {
        std::ofstream(file, std::ios::binary) << content;
    }

    static std::string read(std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return std::move(bytes).str();
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    marl::testing::TempFolder m_folder { "marl-files" };
};

// The system's text for a missing file: its number is 2 on both platforms.
std::string missing_file_text()
{
    return os_error_text(std::error_code(2, std::system_category()));
}

TEST(OsErrorText, MessageThenNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(
        os_error_text(std::error_code(EACCES, std::generic_category())), "Permission denied (os error 13)");
}

// Non-ASCII names survive both ways, whatever the system's code page, and name a real file.
TEST_F(FilesTest, PathTextAndBackKeepEveryCharacter)
{
    std::string const name = "caf\u00E9 \u4E2D\u6587 \U0001F600.txt";
    auto file = path_from_text(path_text(path("x").parent_path()) + "/" + name);
    EXPECT_EQ(path_text(file.filename()), name);
    write(file, "bytes");
    auto read_back = read_file(path_from_text(path_text(file)), 100);
    ASSERT_FALSE(read_back.is_error()) << read_back.error().message;
    EXPECT_EQ(read_back.value(), "bytes");
}

TEST_F(FilesTest, ReadsARegularFileWholeUpToItsLimit)
{
    write(path("ten"), "0123456789");
    EXPECT_EQ(MUST(read_file(path("ten"), 10)), "0123456789");
    EXPECT_EQ(MUST(read_file(path("ten"), NO_SIZE_LIMIT)), "0123456789");
    write(path("empty"), "");
    EXPECT_EQ(MUST(read_file(path("empty"), 0)), "");
    // Past the reading chunk, so the file is read in several pieces.
    std::string big(200 * 1024 + 7, 'x');
    write(path("big"), big);
    EXPECT_EQ(MUST(read_file(path("big"), big.size())), big);
}

// Nothing but a whole regular file is read: a NUL would cut the path short and so name another
// file. (FIFOs and devices: FilesLinuxTest.)
TEST_F(FilesTest, RefusesWhatIsNotAWholeRegularFile)
{
    write(path("ten"), "0123456789");
    std::filesystem::create_directory(path("folder"));
    write(path("cut"), "another file");

    struct Case {
        std::string_view name;
        std::filesystem::path file;
        std::size_t limit;
        std::string message;
        ErrorKind kind;
    };
    Case const cases[] = {
        { "missing", path("missing"), 100, missing_file_text(), ErrorKind::NotFound },
        { "folder", path("folder"), 100, "Is a directory (os error 21)", ErrorKind::Io },
        { "one byte too many", path("ten"), 9, "File too large (os error 27)", ErrorKind::Io },
        { "NUL in the path",
            path("cut").native() + std::filesystem::path::string_type(1, 0)
                + std::filesystem::path(".json").native(),
            100, "the path holds a NUL character", ErrorKind::InvalidArgument },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = read_file(c.file, c.limit);
        ASSERT_TRUE(bytes.is_error());
        EXPECT_EQ(bytes.error().message, c.message);
        EXPECT_EQ(bytes.error().kind, c.kind);
    }
}

TEST_F(FilesTest, ReplaceFilePutsTheWholeContentInPlace)
{
    auto file = path("curated.json");
    write(file, "old and longer content");
    ASSERT_FALSE(replace_file(file, "new").is_error());
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(entries(), std::vector<std::string> { "curated.json" });
    // Non-ASCII names are the system's own, not the code page's.
    auto named = path("") / std::filesystem::path(u8"Kat\u00e1log \u5b89\U0001F600.json");
    ASSERT_FALSE(replace_file(named, "bytes").is_error());
    EXPECT_EQ(MUST(read_file(named, 100)), "bytes");
}

// (The system's texts for these: FilesLinuxTest.)
TEST_F(FilesTest, FailedReplaceKeepsTheOldFileAndLeavesNothingBehind)
{
    std::filesystem::create_directories(path("taken"));
    write(path("taken/inside"), "kept");
    EXPECT_TRUE(replace_file(path("taken"), "new").is_error());
    EXPECT_EQ(read(path("taken/inside")), "kept");
    EXPECT_TRUE(replace_file(path("missing/curated.json"), "new").is_error());
    EXPECT_TRUE(replace_file(path(std::string(256, 'n')), "new").is_error());
    EXPECT_EQ(entries(), std::vector<std::string> { "taken" });
}

TEST_F(FilesTest, RemovesAFileAndNothingElse)
{
    write(path("catalog.json"), "{}");
    std::filesystem::create_directories(path("folder"));
    ASSERT_FALSE(remove_file(path("catalog.json")).is_error());

    // A folder, even an empty one, is not a file to remove.
    auto folder = remove_file(path("folder"));
    ASSERT_TRUE(folder.is_error());
    EXPECT_EQ(folder.error().kind, ErrorKind::Io);

    auto missing = remove_file(path("catalog.json"));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, missing_file_text());

    EXPECT_EQ(entries(), std::vector<std::string> { "folder" });
}

// Saves may overlap, and reads may meet a save: a reader must only ever see one whole version.
TEST_F(FilesTest, OverlappingReplacesNeverShowAMixedFile)
{
    auto file = path("curated.json");
    std::vector<std::string> versions;
    for (char c : std::string_view("abcd"))
        versions.push_back(std::string(256 * 1024, c));
    write(file, versions[0]);
    std::set<std::string> const allowed(versions.begin(), versions.end());

    std::atomic<bool> writing { true };
    std::atomic<int> bad_reads { 0 };
    // Read as the program reads, which lets a save replace the file while it is open. A reader
    // holds the file for moments, then lets go: on Windows a save waits for those moments, and a
    // reader that never let go would starve it on a busy machine.
    std::thread reader([&] {
        while (writing) {
            auto bytes = read_file(file, NO_SIZE_LIMIT);
            if (bytes.is_error() || !allowed.contains(bytes.value()))
                ++bad_reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed_writes { 0 };
    for (auto const& version : versions) {
        writers.emplace_back([&, version] {
            for (int i = 0; i < 20; ++i)
                failed_writes += replace_file(file, version).is_error();
        });
    }
    for (auto& writer : writers)
        writer.join();
    writing = false;
    reader.join();

    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(entries(), std::vector<std::string> { "curated.json" });
}

// A write killed midway leaves its temporary file behind, maybe with a secret in it. Only those
// go: a write still running, and every file that is not one of ours, stay.
TEST_F(FilesTest, RemovesOnlyItsOwnStaleTemporaryFiles)
{
    auto now = std::filesystem::file_time_type::clock::now();
    auto stale = now - std::chrono::hours(1);
    auto make = [&](std::string_view name, std::filesystem::file_time_type time) {
        write(path(name), "old key");
        std::filesystem::last_write_time(path(name), time);
    };
    make(".marl-Ab12Zq", stale);
    make(".marl-000000", stale);
    make(".marl-Cd34Yx", now);
    make(".marl-Ef56Wv", now - STALE_TEMPORARY_AGE + std::chrono::minutes(5));
    make("notes.txt", stale);
    make(".marl-notes", stale);
    make(".marl-Ab_2!q", stale);
    make("x.marl-Ab12Zq", stale);
    std::filesystem::create_directories(path(".marl-Gh78Ut"));
    // The C run time of mingw-w64 cannot set a folder's time; the folder stays for its type anyway.
    std::error_code folder_time_error;
    std::filesystem::last_write_time(path(".marl-Gh78Ut"), stale, folder_time_error);
    // Where the system lets this user make links (on Windows only with a privilege).
    std::error_code link_error;
    std::filesystem::create_symlink(path("notes.txt"), path(".marl-Ij90Sr"), link_error);
    std::filesystem::create_directories(path("icons"));
    make("icons/.marl-Kl12Qp", stale);

    remove_stale_temporary_files(path(""));
    std::vector<std::string> kept { ".marl-Ab_2!q", ".marl-Cd34Yx", ".marl-Ef56Wv", ".marl-Gh78Ut",
        ".marl-Ij90Sr", ".marl-notes", "icons", "notes.txt", "x.marl-Ab12Zq" };
    if (link_error)
        std::erase(kept, ".marl-Ij90Sr");
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(read(path("notes.txt")), "old key");
    EXPECT_TRUE(std::filesystem::exists(path("icons/.marl-Kl12Qp")));

    // A folder that is not there is nothing to do.
    remove_stale_temporary_files(path("missing"));
}

}
}
