#include <platform/Files.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace marl::platform {
namespace {

class FilesTest : public ::testing::Test {
protected:
    FilesTest()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "marl-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
    }
    ~FilesTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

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
        for (auto const& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_folder;
};

TEST(OsErrorText, MessageThenNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(
        os_error_text(std::error_code(EACCES, std::generic_category())), "Permission denied (os error 13)");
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

// Nothing but a regular file is read: a FIFO would block the reader, a device would run on
// without end, and a NUL would cut the path short and so name another file.
TEST_F(FilesTest, RefusesWhatIsNotAWholeRegularFile)
{
    write(path("ten"), "0123456789");
    std::filesystem::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    write(path("cut"), "another file");

    struct Case {
        std::string_view name;
        std::filesystem::path file;
        std::size_t limit;
        std::string_view message;
        ErrorKind kind;
    };
    Case const cases[] = {
        { "missing", path("missing"), 100, "No such file or directory (os error 2)", ErrorKind::NotFound },
        { "folder", path("folder"), 100, "Is a directory (os error 21)", ErrorKind::Io },
        { "FIFO without a writer", path("fifo"), 100, "not a regular file", ErrorKind::Io },
        { "endless device", "/dev/zero", 100, "not a regular file", ErrorKind::Io },
        { "one byte too many", path("ten"), 9, "File too large (os error 27)", ErrorKind::Io },
        { "NUL in the path", path("cut").native() + std::string("\0.json", 6), 100,
            "the path holds a NUL character", ErrorKind::InvalidArgument },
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

    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_FALSE(replace_file(file, "secret", 0600).is_error());
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// The temporary name must fit wherever the final one does.
TEST_F(FilesTest, ReplaceFileTakesTheLongestNameTheSystemAllows)
{
    for (std::size_t length : { 235u, 255u }) {
        SCOPED_TRACE(length);
        auto file = path(std::string(length, 'n'));
        ASSERT_FALSE(replace_file(file, "bytes").is_error());
        EXPECT_EQ(read(file), "bytes");
        std::filesystem::remove(file);
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, FailedReplaceKeepsTheOldFileAndLeavesNothingBehind)
{
    std::filesystem::create_directories(path("taken"));
    auto folder_target = replace_file(path("taken"), "new");
    ASSERT_TRUE(folder_target.is_error());
    EXPECT_EQ(folder_target.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(path("taken")));

    auto no_folder = replace_file(path("missing/curated.json"), "new");
    ASSERT_TRUE(no_folder.is_error());
    EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");

    auto too_long = replace_file(path(std::string(256, 'n')), "new");
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(too_long.error().message, "File name too long (os error 36)");

    EXPECT_EQ(entries(), std::vector<std::string> { "taken" });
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
    std::thread reader([&] {
        while (writing) {
            if (!allowed.contains(read(file)))
                ++bad_reads;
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
    std::filesystem::last_write_time(path(".marl-Gh78Ut"), stale);
    std::filesystem::create_symlink(path("notes.txt"), path(".marl-Ij90Sr"));
    std::filesystem::create_directories(path("icons"));
    make("icons/.marl-Kl12Qp", stale);

    remove_stale_temporary_files(path(""));
    EXPECT_EQ(entries(),
        (std::vector<std::string> { ".marl-Ab_2!q", ".marl-Cd34Yx", ".marl-Ef56Wv", ".marl-Gh78Ut",
            ".marl-Ij90Sr", ".marl-notes", "icons", "notes.txt", "x.marl-Ab12Zq" }));
    EXPECT_EQ(read(path("notes.txt")), "old key");
    EXPECT_TRUE(std::filesystem::exists(path("icons/.marl-Kl12Qp")));

    // A folder that is not there is nothing to do.
    remove_stale_temporary_files(path("missing"));
}

}
}
