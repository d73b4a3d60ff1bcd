#include "SecretStoreTestSupportLinux.h"

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <platform/SecretStore.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace marl::platform {
namespace {

using testing::file_text;
using testing::mode_of;
using testing::write_text;

constexpr std::string_view SECRET = "0123456789abcdef-secret";

// No session bus to reach: the file store serves. The display goes too, or D-Bus would start a
// bus of its own through X11.
class SecretFileStore : public ::testing::Test {
protected:
    void SetUp() override { m_id = testing::secret_id(); }

    SecretName name() const { return { m_id, "Marl test secret" }; }
    std::filesystem::path folder() const { return m_folder.path() / "config" / "marl" / "secrets"; }
    std::filesystem::path file() const { return folder() / m_id; }

    marl::testing::TempFolder m_folder;
    marl::testing::ScopedVariable m_bus { "DBUS_SESSION_BUS_ADDRESS", std::nullopt };
    marl::testing::ScopedVariable m_display { "DISPLAY", std::nullopt };
    marl::testing::ScopedVariable m_runtime { "XDG_RUNTIME_DIR", (m_folder / "run").string() };
    marl::testing::ScopedVariable m_config { "XDG_CONFIG_HOME", (m_folder / "config").string() };
    std::string m_id;
};

TEST_F(SecretFileStore, KeepsTheSecretInAPrivateFile)
{
    auto nothing = read_secret(name());
    ASSERT_FALSE(nothing.is_error()) << nothing.error().message;
    EXPECT_EQ(nothing.value(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder()));

    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    EXPECT_EQ(secret_file_path(name()).value(), file());
    EXPECT_EQ(file_text(file()), SECRET);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));

    ASSERT_FALSE(write_secret(name(), "second").is_error());
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>("second"));
    // Only the file itself: the write's temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(SecretFileStore, ClearingForgetsTheSecret)
{
    // Nothing stored yet is no error.
    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);

    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
    // The empty file stays, so a Secret Service reached later drops the copy it may hold.
    EXPECT_EQ(file_text(file()), "");
    EXPECT_EQ(mode_of(file()), 0600u);

    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    ASSERT_FALSE(write_secret(name(), "").is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
}

TEST_F(SecretFileStore, MakesLooseModesPrivate)
{
    std::filesystem::create_directories(folder());
    std::filesystem::permissions(folder(), std::filesystem::perms(0755));
    write_text(file(), "old");
    std::filesystem::permissions(file(), std::filesystem::perms(0644));

    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(file_text(file()), SECRET);
}

TEST_F(SecretFileStore, RefusesAFolderThatIsALink)
{
    auto elsewhere = m_folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(folder().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, folder());

    auto written = write_secret(name(), SECRET);
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message, folder().string() + " is not a folder");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(SecretFileStore, ErrorsNeverHoldTheSecret)
{
    struct Case {
        std::string_view name;
        std::string secret;
        std::string expected;
    };
    std::string const long_secret(MAX_SECRET_BYTES + 1, 'k');
    Case const cases[] = {
        { "too long", long_secret, "\"Marl test secret\" is longer than 16384 bytes" },
        { "NUL inside", std::string("abc\0def", 7), "\"Marl test secret\" holds a NUL character" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = write_secret(name(), c.secret);
        ASSERT_TRUE(written.is_error());
        EXPECT_EQ(written.error().message, c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));

    // A file where the roaming folder should be: the write fails on the folder, and says so
    // without the secret.
    std::filesystem::create_directories(m_folder.path() / "config");
    write_text(m_folder.path() / "config" / "marl", "not a folder");
    auto written = write_secret(name(), SECRET);
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message.find(SECRET), std::string::npos) << written.error().message;
}

TEST_F(SecretFileStore, AnOversizedFileIsAnError)
{
    std::filesystem::create_directories(folder());
    write_text(file(), std::string(MAX_SECRET_BYTES + 1, 'k'));
    auto read = read_secret(name());
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().message.rfind("could not read " + file().string() + ": ", 0), 0u)
        << read.error().message;
}

// A run killed while it writes the secret leaves a part of it in the write's temporary file:
// only the user may read that file, from the first byte written on.
TEST_F(SecretFileStore, TheTemporaryFileIsPrivateFromTheFirstByte)
{
    ASSERT_FALSE(write_secret(name(), "older").is_error());
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The system stops the write after four bytes: SIGXFSZ ends the child there, as a kill
        // midway would.
        rlimit no_core { 0, 0 };
        rlimit four_bytes { 4, 4 };
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &four_bytes);
        // Nothing the user's umask would take away hides a mode that is too open.
        ::umask(0);
        (void)write_secret(name(), SECRET);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    EXPECT_EQ(file_text(file()), "older");
    std::vector<std::filesystem::path> left;
    for (auto const& entry : std::filesystem::directory_iterator(folder())) {
        if (entry.path() != file())
            left.push_back(entry.path());
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(file_text(left[0]), SECRET.substr(0, 4));
    EXPECT_EQ(mode_of(left[0]), 0600u);
}

}
}
