/*
 * Drives the updater end to end against an HTTP server on the loopback address, with real minisign
 * signatures and shell scripts in place of installers. A test publishes a script, a signature and
 * a manifest, lets check() turn the manifest into an offer, then passes a version to
 * download_and_install(). The script writes a marker file when it runs, so a refusal is shown by
 * the missing marker as well as by the message. The fixture owns the server, two key pairs and the
 * temporary folder that the keys and the marker share. The commands minisign and base64 must be
 * installed.
 */
#include <desktop/Updater.h>

#include <json/Value.h>
#include <json/Writer.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <shell/ShellTestSupport.h>

#include <mutex>
#include <thread>

namespace {

using marl::desktop::Updater;
using marl::shell::testing::read_file;
using marl::shell::testing::run;
using marl::shell::testing::TempFolder;
using marl::shell::testing::write_file;

// The maker's update server on 127.0.0.1: a manifest and the files it names.
class UpdateServer {
public:
    UpdateServer()
    {
        // Handlers run on the server's threads while the test thread sets the content, so both
        // handlers hold m_mutex for as long as they read it.
        m_server.Get("/marl/latest.json", [this](httplib::Request const&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.status = m_manifest_status;
            // Any other status goes out without the stored manifest, which is how the tests make a
            // 204 or a 404.
            if (m_manifest_status == 200)
                response.set_content(m_manifest, "application/json");
        });
        // The server matches the decoded path, so m_files is keyed by decoded names: a request for
        // /files/marl%20setup looks up `marl setup`.
        m_server.Get(R"(/files/(.+))", [this](httplib::Request const& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            auto found = m_files.find(request.matches[1]);
            if (found == m_files.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        // Binding happens before the thread starts, because address() needs the port as soon as
        // the constructor returns. The loop below then gives the server up to 5000 waits of a
        // millisecond each to start running.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int waited = 0; !m_server.is_running() && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~UpdateServer()
    {
        // stop() makes listen_after_bind() return, which lets join() finish. The thread must be
        // joined before its member is destroyed, since destroying a joinable std::thread ends the
        // process.
        m_server.stop();
        m_thread.join();
    }

    std::string address(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    // Body and status change under one lock, so a request can't see the new body with the old
    // status.
    void set_manifest(std::string manifest, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_manifest = std::move(manifest);
        m_manifest_status = status;
    }
    // Replaces a file of the same name; files published earlier under other names stay available.
    void set_file(std::string name, std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_files[std::move(name)] = std::move(bytes);
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_manifest;
    int m_manifest_status { 200 };
    std::map<std::string, std::string> m_files;
};

// A minisign key pair made for the test, and the configuration's form of its public key.
class Keys {
public:
    explicit Keys(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
        // -W makes a secret key without a password, so that signing never stops to ask for one.
        // The paths stand in single quotes for the shell and so must not contain any themselves.
        run("minisign -G -W -p '" + path("key.pub") + "' -s '" + path("key.sec") + "' > /dev/null");
        // -w0 keeps the base64 on one line, the form in which the configuration carries the whole
        // public key file.
        run("base64 -w0 '" + path("key.pub") + "' > '" + path("key.pub.b64") + "'");
    }

    std::string configured_key() const { return read_file(m_folder / "key.pub.b64"); }
    // Gives the second line of the public key file, the bare key without the comment line above
    // it. The search for the closing newline starts after the first one.
    std::string key_line() const
    {
        auto file = read_file(m_folder / "key.pub");
        auto start = file.find('\n') + 1;
        return file.substr(start, file.find('\n', start) - start);
    }

    enum class Kind {
        Prehashed,
        Legacy,
    };
    // Signs with a fixed trusted comment that names no file, so these signatures don't tie the
    // bytes to a download name. Each call overwrites `data` and `data.sig`, hence the signature is
    // returned as text.
    std::string sign(std::string_view bytes, Kind kind = Kind::Prehashed) const
    {
        write_file(m_folder / "data", bytes);
        run(std::string("minisign -S") + (kind == Kind::Legacy ? " -l" : "") + " -s '" + path("key.sec")
            + "' -m '" + path("data") + "' -x '" + path("data.sig") + "' -t 'Marl update' > /dev/null");
        return read_file(m_folder / "data.sig");
    }

    // As the signing tool signs by default: the trusted comment names the signed file,
    // "timestamp:...\tfile:{file_name}\thashed".
    std::string sign_as_file(std::string_view bytes, std::string const& file_name) const
    {
        // A folder of its own lets file_name be chosen freely without overwriting the keys. No -t
        // is given here, since that would replace the default comment that carries the name.
        auto signed_folder = m_folder / "signed";
        std::filesystem::create_directories(signed_folder);
        write_file(signed_folder / file_name, bytes);
        run("minisign -S -s '" + path("key.sec") + "' -m '" + (signed_folder / file_name).string() + "' -x '"
            + path("data.sig") + "' > /dev/null");
        return read_file(m_folder / "data.sig");
    }

private:
    std::string path(std::string_view name) const { return (m_folder / name).string(); }
    std::filesystem::path m_folder;
};

// Each test gets a fresh server, folder and keys. The updater is configured with m_keys, so
// whatever m_other_keys signs must be refused.
class SelfUpdate : public ::testing::Test {
protected:
    SelfUpdate()
        : m_keys(m_folder / "keys")
        , m_other_keys(m_folder / "other-keys")
    {
    }

    // A function that returns a value can't use ASSERT, so a failure is recorded and null
    // returned; callers assert on the pointer before using it. The plain http endpoint is accepted
    // because it is a loopback address.
    std::shared_ptr<Updater> updater(std::string current = "0.9.1")
    {
        auto made
            = Updater::create({ m_server.address("/marl/latest.json"), m_keys.configured_key(), current });
        EXPECT_FALSE(made.is_error()) << made.error().message;
        return made.is_error() ? nullptr : made.release_value();
    }

    // An installer that leaves a mark, so the test can tell whether it ran.
    std::string installer(int exit_code = 0) const
    {
        // The mark is written before the exit, so an installer that fails still shows that it ran.
        // `$0` records the path under which it was started.
        return "#!/bin/sh\necho \"installed $0\" > '" + marker().string() + "'\nexit "
            + std::to_string(exit_code) + "\n";
    }
    std::filesystem::path marker() const { return m_folder / "ran"; }

    // `segment` is the download's last path segment as the address carries it, `served_as` the
    // file's name once the server has decoded it.
    void publish(std::string version, std::string bytes, std::string signature, std::string segment = "setup",
        std::string served_as = "setup")
    {
        // The manifest is put together as text: version and segment go in as they are and must
        // need no JSON escaping. The signature spans several lines, so append_string() quotes and
        // escapes it.
        m_server.set_file(std::move(served_as), std::move(bytes));
        std::string manifest = R"({"version":")" + version + R"(","url":")"
            + m_server.address("/files/" + segment)
            + R"(","notes":"Faster lists","pub_date":"2024-05-01T10:00:00Z","signature":)";
        marl::json::append_string(manifest, signature);
        manifest += "}";
        m_server.set_manifest(manifest);
    }

    // Declaration order matters: both key pairs are built in subfolders of m_folder, so it must be
    // constructed before them, and it is destroyed after them.
    TempFolder m_folder;
    UpdateServer m_server;
    Keys m_keys;
    Keys m_other_keys;
};

TEST_F(SelfUpdate, OffersOnlyANewerVersion)
{
    auto self = updater();
    ASSERT_TRUE(self);
    auto script = installer();
    publish("0.9.2", script, m_keys.sign(script));
    auto offer = self->check();
    ASSERT_FALSE(offer.is_error()) << offer.error().message;
    ASSERT_TRUE(offer.value().has_value());
    // The page sees other names than the manifest uses: `notes` becomes `body` and `pub_date`
    // becomes `date`, while `currentVersion` comes from the updater's own configuration.
    EXPECT_EQ(marl::records::update_offer_to_json(*offer.value()),
        R"({"version":"0.9.2","currentVersion":"0.9.1","date":"2024-05-01T10:00:00Z","body":"Faster lists"})");

    // Measured against 0.9.1: the same version, an older one, a pre-release, which comes before
    // its release, and a build suffix, which doesn't count in the ordering. Each is a successful
    // check without an offer.
    for (auto not_newer : { "0.9.1", "0.9.0", "0.9.1-rc.2", "0.9.1+rebuild" }) {
        publish(not_newer, script, m_keys.sign(script));
        auto none = self->check();
        ASSERT_FALSE(none.is_error()) << none.error().message;
        EXPECT_FALSE(none.value().has_value()) << not_newer;
    }
    // What an earlier check offered is no longer on offer.
    auto stale = self->download_and_install("0.9.2");
    ASSERT_TRUE(stale.is_error());
    EXPECT_EQ(stale.error().message, "no update to version 0.9.2 has been offered");

    // A 204 is the server's way to say that there is no update, so the empty body must not be
    // parsed as a manifest.
    m_server.set_manifest("", 204);
    auto nothing = self->check();
    ASSERT_FALSE(nothing.is_error());
    EXPECT_FALSE(nothing.value().has_value());
}

TEST_F(SelfUpdate, ReportsAFailedCheck)
{
    auto self = updater();
    ASSERT_TRUE(self);
    m_server.set_manifest("", 404);
    auto missing = self->check();
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message,
        "HTTP status client error (404 Not Found) for url (" + m_server.address("/marl/latest.json") + ")");

    // This manifest has two faults, a version that isn't three numbers and no url. The expected
    // message shows that the missing field is reported first.
    m_server.set_manifest(R"({"version":"2"})");
    auto garbled = self->check();
    ASSERT_TRUE(garbled.is_error());
    EXPECT_EQ(garbled.error().message, "invalid update manifest: missing text field `url`");
}

// The offer reaches the page as JSON text, which must be UTF-8 throughout whatever the server sent.
TEST_F(SelfUpdate, ReadsTheManifestAsText)
{
    auto self = updater();
    ASSERT_TRUE(self);
    // Three damaged spots: \xFF can't start a character, \xC3 is cut off by the space after it,
    // and \xE2\x82 lacks its third byte. Each becomes a single U+FFFD, the two-byte fragment
    // included.
    m_server.set_manifest("{\"version\":\"1.0.0\",\"url\":\"https://example.com/setup\",\"signature\":\"s\","
                          "\"notes\":\"Fast\xFF\xC3 lists\",\"pub_date\":\"\xE2\x82\"}");
    auto offer = self->check();
    ASSERT_FALSE(offer.is_error()) << offer.error().message;
    ASSERT_TRUE(offer.value().has_value());
    EXPECT_EQ(marl::records::update_offer_to_json(*offer.value()),
        "{\"version\":\"1.0.0\",\"currentVersion\":\"0.9.1\",\"date\":\"\uFFFD\","
        "\"body\":\"Fast\uFFFD\uFFFD lists\"}");
}

TEST_F(SelfUpdate, RunsOnlyAnInstallerThatVerifies)
{
    auto self = updater();
    ASSERT_TRUE(self);
    auto script = installer();
    auto good_signature = m_keys.sign(script);

    struct Case {
        std::string_view name;
        std::string bytes;
        std::string signature;
        // Left empty where the test asks just for the common start of the message and not its
        // exact ending.
        std::string expected;
    };
    auto trusted_changed = good_signature;
    // The replacement has the same 11 characters in length, so only the comment's content changes.
    // The signature over the data still matches, and it is minisign's second signature, which
    // covers the comment, that has to catch this.
    trusted_changed.replace(trusted_changed.find("Marl update"), 11, "Marl UPDATE");
    Case const refused[] = {
        { "changed bytes", script + "\necho tampered\n", good_signature,
            "the update's signature is not valid: signature does not match the data" },
        { "another key", script, m_other_keys.sign(script), "" },
        { "legacy signature", script, m_keys.sign(script, Keys::Kind::Legacy),
            "the update's signature is not valid: legacy signatures are not accepted" },
        { "changed trusted comment", script, trusted_changed,
            "the update's signature is not valid: trusted comment signature does not match" },
        { "no signature", script, "not a signature", "" },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        publish("1.0.0", c.bytes, c.signature);
        // check() succeeds even with a bad signature; the refusal comes from
        // download_and_install(), once there are bytes to verify.
        ASSERT_FALSE(self->check().is_error());
        auto installed = self->download_and_install("1.0.0");
        ASSERT_TRUE(installed.is_error());
        if (!c.expected.empty())
            EXPECT_EQ(installed.error().message, c.expected);
        else
            EXPECT_TRUE(installed.error().message.starts_with("the update's signature is not valid: "))
                << installed.error().message;
        // The marker is never removed in this loop, so an installer that ran in one case would
        // also fail the cases after it.
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }

    // The signature may also come as base64 of its text.
    write_file(m_folder / "signature", good_signature);
    run("base64 -w0 '" + (m_folder / "signature").string() + "' > '" + (m_folder / "signature.b64").string()
        + "'");
    publish("1.0.0", script, read_file(m_folder / "signature.b64"));
    ASSERT_FALSE(self->check().is_error());
    // Asking for a version that wasn't offered must not use up the offer: 1.0.0 installs right
    // after this without another check().
    auto wrong_version = self->download_and_install("1.0.1");
    ASSERT_TRUE(wrong_version.is_error());
    EXPECT_EQ(wrong_version.error().message, "no update to version 1.0.1 has been offered");
    auto installed = self->download_and_install("1.0.0");
    ASSERT_FALSE(installed.is_error()) << installed.error().message;
    // The leading slash shows that the installer was started by its absolute path.
    EXPECT_TRUE(read_file(marker()).starts_with("installed /"));
}

// The manifest is not signed: a server could offer a new version with an older installer and that
// installer's own signature. The file the signature names must be the one offered.
TEST_F(SelfUpdate, RunsOnlyTheFileTheSignatureNames)
{
    auto self = updater();
    ASSERT_TRUE(self);
    auto script = installer();
    struct Case {
        std::string_view name;
        // The name in the signature, the name in the address, and the name under which the server
        // finds the file after decoding.
        std::string signed_as, segment, served_as;
        // Empty means that the installer must be accepted and run.
        std::string refusal;
    };
    // Every signature here is valid for the script's bytes, so the name alone decides. It must
    // match exactly: another case is refused, and so is a signed name that is merely the start of
    // the offered one. The last case shows that `marl%20setup` is decoded before it is compared
    // with `marl setup`.
    Case const cases[] = {
        { "an older installer's signature", "marl-0.9.2-setup", "marl-99.0.0-setup", "marl-99.0.0-setup",
            "the update's signature is not valid: it was made for the file `marl-0.9.2-setup`, not the "
            "offered "
            "download `marl-99.0.0-setup`" },
        { "a name in another case", "Marl-99.0.0-Setup", "marl-99.0.0-setup", "marl-99.0.0-setup",
            "the update's signature is not valid: it was made for the file `Marl-99.0.0-Setup`, not the "
            "offered download `marl-99.0.0-setup`" },
        { "a longer name", "marl-99.0.0-setup", "marl-99.0.0-setup.old", "marl-99.0.0-setup.old",
            "the update's signature is not valid: it was made for the file `marl-99.0.0-setup`, not the "
            "offered download `marl-99.0.0-setup.old`" },
        { "the offered file", "marl-99.0.0-setup", "marl-99.0.0-setup", "marl-99.0.0-setup", "" },
        { "a name the address encodes", "marl setup", "marl%20setup", "marl setup", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Accepted cases leave the marker behind, which would spoil the check of a later refusal.
        // Removing a file that isn't there is no error.
        std::filesystem::remove(marker());
        publish("99.0.0", script, m_keys.sign_as_file(script, c.signed_as), c.segment, c.served_as);
        ASSERT_FALSE(self->check().is_error());
        auto installed = self->download_and_install("99.0.0");
        if (c.refusal.empty()) {
            ASSERT_FALSE(installed.is_error()) << installed.error().message;
            EXPECT_TRUE(std::filesystem::exists(marker()));
            continue;
        }
        ASSERT_TRUE(installed.is_error());
        EXPECT_EQ(installed.error().message, c.refusal);
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
}

TEST_F(SelfUpdate, ReportsAFailingInstaller)
{
    auto self = updater();
    ASSERT_TRUE(self);
    auto script = installer(3);
    publish("1.0.0", script, m_keys.sign(script));
    ASSERT_FALSE(self->check().is_error());
    auto installed = self->download_and_install("1.0.0");
    ASSERT_TRUE(installed.is_error());
    EXPECT_EQ(installed.error().message, "the update installer failed with exit code 3");
    // The marker proves that the error came from running the script and not from a refusal
    // beforehand.
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(SelfUpdate, NeedsAUsableKeyAndEndpoint)
{
    auto endpoint = m_server.address("/marl/latest.json");
    // The key may also be given as the bare key line instead of base64 of the whole file.
    EXPECT_FALSE(Updater::create({ endpoint, m_keys.key_line(), "0.9.1" }).is_error());
    // The maker's key as the build carries it.
    EXPECT_FALSE(Updater::create(
        { "https://marl.app/marl/latest.json",
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjFENUQ0MURENjAwMUYxMwpSV1FUSHdEV0hk"
            "VFZZVEZldWFNRnZrR1FhTzhub3hzbjZJM3hsZU1LL3hnMXdSTm5wLzVxUDE5Rwo=",
            "0.9.1" })
                     .is_error());

    auto bad_key = Updater::create({ endpoint, "not a key", "0.9.1" });
    ASSERT_TRUE(bad_key.is_error());
    EXPECT_TRUE(bad_key.error().message.starts_with("Bad updater public key: ")) << bad_key.error().message;

    // The key is a good one here, so the refusal can come only from the plain http address of a
    // host that isn't loopback.
    auto plain_http
        = Updater::create({ "http://marl.app/marl/latest.json", m_keys.configured_key(), "0.9.1" });
    ASSERT_TRUE(plain_http.is_error());
    EXPECT_EQ(plain_http.error().message,
        "the update endpoint must be an https address: http://marl.app/marl/latest.json");
}

}
