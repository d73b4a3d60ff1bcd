/*
 * Checks the secret store against the Windows Credential Manager itself. The fixture gives a test
 * a random id, the cases write, read and clear through the store's public functions, and the
 * destructor clears what is left. One case goes around the store and reads the credential with the
 * Win32 API, to pin how it is kept there. The last test needs no fixture, since it only asks for
 * file paths and expects NotFound.
 */
#include <platform/SecretStore.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <wincred.h>

#include <random>
#include <string>

namespace marl::platform {
namespace {

constexpr std::string_view SECRET = "0123456789abcdef-secret";

// Each run names its own secret and removes it afterwards, whatever the test left.
class CredentialStore : public ::testing::Test {
protected:
    CredentialStore()
        : m_id("test-" + std::to_string(std::random_device {}()))
    {
    }
    // Clearing a secret that is not there succeeds, so this may also run after a test that cleared
    // its own.
    ~CredentialStore() override { (void)clear_secret(name()); }

    SecretName name() const { return { m_id, "Marl test secret" }; }

    std::string m_id;
};

TEST_F(CredentialStore, WritesReadsBackAndClears)
{
    auto nothing = read_secret(name());
    ASSERT_FALSE(nothing.is_error()) << nothing.error().message;
    EXPECT_EQ(nothing.value(), std::nullopt);
    // Nothing stored yet is no error.
    ASSERT_FALSE(clear_secret(name()).is_error());

    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
    std::string const unicode = "cl\xC3\xA9 \xF0\x9F\x94\x91";
    ASSERT_FALSE(write_secret(name(), unicode).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(unicode));

    ASSERT_FALSE(clear_secret(name()).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    // Writing an empty text counts as clearing: the read after it gives no value, not an empty
    // string.
    ASSERT_FALSE(write_secret(name(), "").is_error());
    EXPECT_EQ(read_secret(name()).value(), std::nullopt);
}

// The user's own generic credential, kept on this computer: what the Credential Manager lists.
TEST_F(CredentialStore, KeepsAGenericCredentialOnThisComputer)
{
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    // Widening char by char is right only for ASCII, which the id is: "test-" and decimal digits.
    auto target = std::wstring(L"marl:") + std::wstring(m_id.begin(), m_id.end());
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) << GetLastError();
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(std::wstring(credential->Comment ? credential->Comment : L""), L"Marl test secret");
    // The blob has a size and no terminating NUL, so the string is built from both fields; it must
    // hold the secret's bytes just as they were passed.
    EXPECT_EQ(std::string(
                  reinterpret_cast<char const*>(credential->CredentialBlob), credential->CredentialBlobSize),
        SECRET);
    CredFree(credential);
}

TEST_F(CredentialStore, RefusesWhatTheOtherStoresRefuse)
{
    struct Case {
        std::string_view name;
        std::string secret;
        std::string expected;
    };
    Case const cases[] = {
        { "beyond every store", std::string(MAX_SECRET_BYTES + 1, 'k'),
            "\"Marl test secret\" is longer than 2560 bytes" },
        // The Credential Manager keeps no more than this.
        { "beyond the Credential Manager", std::string(2561, 'k'),
            "\"Marl test secret\" is longer than 2560 bytes" },
        { "NUL inside", std::string("abc\0def", 7), "\"Marl test secret\" holds a NUL character" },
    };
    // With a secret stored first, each case below can show that a refused write leaves the old
    // value in place.
    ASSERT_FALSE(write_secret(name(), SECRET).is_error());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = write_secret(name(), c.secret);
        ASSERT_TRUE(written.is_error());
        EXPECT_EQ(written.error().message, c.expected);
        EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(SECRET));
    }
    // The limit is inclusive: 2560 bytes are stored, while 2561 were refused above.
    std::string const largest(2560, 'l');
    ASSERT_FALSE(write_secret(name(), largest).is_error());
    EXPECT_EQ(read_secret(name()).value(), std::optional<std::string>(largest));
}

TEST(SecretStoreWindows, HasNoSecretFiles)
{
    EXPECT_EQ(secret_files_folder().error().kind, ErrorKind::NotFound);
    EXPECT_EQ(secret_file_path({ "id", "label" }).error().kind, ErrorKind::NotFound);
}

}
}
