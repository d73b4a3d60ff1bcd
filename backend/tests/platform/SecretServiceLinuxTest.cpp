// Run by secret-service-test.sh on a session bus of its own, never on the user's: "keyring" runs
// the SecretServiceKeyring cases against a keyring daemon unlocked with a test password, "absent"
// the SecretServiceAbsent cases on a bus where no Secret Service can be started.
#include "SecretStoreTestSupportLinux.h"

#include <support/TempFolder.h>

#include <platform/SecretStore.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace marl::platform {
namespace {

using testing::file_text;
using testing::files_holding;
using testing::mode_of;
using testing::write_text;

constexpr std::string_view SECRET = "7f3c2a91d0e84b56-keyring-secret";

// Skips unless the script started the bus the case needs; `bus_variable` holds that bus's address.
class PrivateBusTest : public ::testing::Test {
protected:
    void start(char const* bus_variable)
    {
        char const* bus = std::getenv(bus_variable);
        char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !address || std::string_view(bus) != address) {
            char const* reason = std::getenv("MARL_SECRET_SERVICE_UNAVAILABLE");
            GTEST_SKIP() << (reason ? reason
                                    : "needs the private session bus that secret-service-test.sh starts");
        }
        char const* root = std::getenv("MARL_SECRET_SERVICE_ROOT");
        ASSERT_NE(root, nullptr);
        m_root = root;
        setenv("XDG_CONFIG_HOME", (m_folder.path() / "config").c_str(), 1);
        m_id = testing::secret_id();
    }

    SecretName name() const { return { m_id, "Marl test secret" }; }
    std::filesystem::path file() const { return m_folder.path() / "config" / "marl" / "secrets" / m_id; }
    // A plain file as a run without a Secret Service leaves it.
    void leave_file(std::string_view text)
    {
        std::filesystem::create_directories(file().parent_path());
        write_text(file(), text);
    }
    // Every file the store, the bus and the keyring daemon could have written.
    std::string files_holding_secret() const
    {
        return files_holding(m_root, SECRET) + files_holding(m_folder.path(), SECRET);
    }

    marl::testing::TempFolder m_folder;
    std::filesystem::path m_root;
    std::string m_id;
};

class SecretServiceKeyring : public PrivateBusTest {
protected:
    void SetUp() override { start("MARL_SECRET_SERVICE_BUS"); }
};

TEST_F(SecretServiceKeyring, KeepsTheSecretInTheServiceOnly)
{
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);

    auto written = write_secret(name(), SECRET);
    ASSERT_FALSE(written.is_error()) << written.error().message;
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
    EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
    // The keyring's own file is encrypted with the test password.
    EXPECT_EQ(files_holding_secret(), "");

    ASSERT_FALSE(write_secret(name(), "second").is_error());
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>("second"));

    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SecretServiceKeyring, MovesAPlainFileIntoTheService)
{
    ASSERT_FALSE(write_secret(name(), "older, from the service").is_error());
    leave_file(SECRET);

    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(files_holding_secret(), "");
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
}

TEST_F(SecretServiceKeyring, AClearMadeWithoutTheServiceReachesIt)
{
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    leave_file("");

    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
}

TEST_F(SecretServiceKeyring, AWriteRemovesAPlainFile)
{
    leave_file("older, from a run without the service");
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
}

class SecretServiceAbsent : public PrivateBusTest {
protected:
    void SetUp() override { start("MARL_SECRET_SERVICE_ABSENT_BUS"); }
};

TEST_F(SecretServiceAbsent, ABusWithoutTheServiceUsesTheFile)
{
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    EXPECT_EQ(file_text(file()), SECRET);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
}

}
}
