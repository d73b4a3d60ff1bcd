/*
 * Drives Updater against a local HTTP server whose manifest and installer bytes a test can replace
 * between calls. A test publishes bytes with a signature, calls check(), then
 * download_and_install() with the offered version, and learns from a marker file whether the
 * installer ran. The server's handlers and publish() share the two strings under one mutex.
 */
#include <desktop/Updater.h>

#include <json/Writer.h>
#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <support/Base64.h>
#include <support/LoopbackServer.h>
#include <support/ScopedVariable.h>
#include <support/Signer.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

using marl::desktop::Updater;

// The whole self-update on Windows: the manifest and the installer from a server on 127.0.0.1,
// the installer checked against the key, saved as installer.exe and run to its end. The installer
// is a small program built beside this suite.
class SelfUpdateWindows : public ::testing::Test {
protected:
    // The handlers read the strings at request time, so publish() may follow the server's start.
    SelfUpdateWindows()
    {
        m_server.server().Get(
            "/marl/latest.json", [this](httplib::Request const&, httplib::Response& response) {
                std::lock_guard lock(m_mutex);
                response.set_content(m_manifest, "application/json");
            });
        m_server.server().Get("/files/setup", [this](httplib::Request const&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_installer, "application/octet-stream");
        });
        m_server.start();
        auto program = MUST(marl::platform::program_path()).parent_path() / "fake_installer.exe";
        m_program = MUST(marl::platform::read_file(program, marl::platform::NO_SIZE_LIMIT));
    }

    // Gives 0.9.1 as its version, below the published 1.0.0, so check() has an update to offer.
    std::shared_ptr<Updater> updater()
    {
        auto key = marl::testing::to_base64(m_signer.public_key_file());
        return MUST(Updater::create({ m_server.origin() + "/marl/latest.json", key, "0.9.1" }));
    }

    void publish(std::string bytes, std::string signature)
    {
        std::string manifest = R"({"version":"1.0.0","url":")" + m_server.origin()
            + R"(/files/setup","notes":"Faster lists","pub_date":"2024-05-01T10:00:00Z","signature":)";
        // The literal stops right after the colon: append_string() writes the quotes along with
        // the value.
        marl::json::append_string(manifest, signature);
        manifest += "}";
        std::lock_guard lock(m_mutex);
        m_manifest = std::move(manifest);
        m_installer = std::move(bytes);
    }

    // A file that cannot be read gives an empty string, which the tests take as an installer that
    // did not run.
    std::string marker() const
    {
        auto text = marl::platform::read_file(m_folder / "ran", 4096);
        return text.is_error() ? std::string() : text.value();
    }

    marl::testing::TempFolder m_folder;
    // Uses m_folder, so it has to be declared after it; the variable stays set while the installer
    // runs.
    marl::testing::ScopedVariable m_mark { "MARL_FAKE_INSTALLER_MARK", (m_folder / "ran").string() };
    marl::testing::Signer m_signer;
    marl::test::LoopbackServer m_server;
    std::string m_program;
    std::mutex m_mutex;
    std::string m_manifest;
    std::string m_installer;
};

TEST_F(SelfUpdateWindows, RunsTheVerifiedInstallerToItsEnd)
{
    auto self = updater();
    publish(m_program, m_signer.sign(m_program, "Marl update"));
    auto offer = self->check();
    ASSERT_FALSE(offer.is_error()) << offer.error().message;
    ASSERT_TRUE(offer.value().has_value());

    auto installed = self->download_and_install("1.0.0");
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    auto mark = marker();
    // The prefix is ten characters long; what follows it is the installer's path, cut out below
    // with begin() + 10.
    ASSERT_TRUE(mark.starts_with("installed ")) << mark;
    EXPECT_TRUE(mark.ends_with("\\installer.exe")) << mark;
    // Its folder goes once it has run.
    auto ran = std::filesystem::path(std::u8string(mark.begin() + 10, mark.end()));
    EXPECT_FALSE(std::filesystem::exists(ran.parent_path()));
}

TEST_F(SelfUpdateWindows, RunsNothingThatDoesNotVerifyAndReportsAFailingInstaller)
{
    auto self = updater();
    auto changed = m_program + "tampered";
    // Signed over the original program while eight more bytes are served: the mismatch shows only
    // after the download, so check() still succeeds.
    publish(changed, m_signer.sign(m_program, "Marl update"));
    ASSERT_FALSE(self->check().is_error());
    auto refused = self->download_and_install("1.0.0");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(
        refused.error().message, "the update's signature is not valid: signature does not match the data");
    EXPECT_EQ(marker(), "");

    marl::testing::ScopedVariable exit_code("MARL_FAKE_INSTALLER_EXIT", "3");
    publish(m_program, m_signer.sign(m_program, "Marl update"));
    ASSERT_FALSE(self->check().is_error());
    auto failed = self->download_and_install("1.0.0");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "the update installer failed with exit code 3");
    // The marker proves the program was started, so the error comes from its exit code and not
    // from a refused signature.
    EXPECT_TRUE(marker().starts_with("installed ")) << marker();
}

}
