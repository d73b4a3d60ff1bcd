/*
 * Drives the update_curated_catalog command against a local server that offers a catalog and its
 * signature, then compares whole answers, stored files and request lists. Environment variables
 * tell the command where that server is and which public key to accept. An accepted catalog must
 * land byte for byte in curated-remote.json, while a custom catalog stays in force over it. The
 * failure table shares one loop that restores a good set-up, spoils one thing and checks that no
 * regular file appears, so the order of steps in that loop matters.
 */
#include "CatalogCommandTest.h"
#include "SystemTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace marl::curated::test;
using marl::test::failed;
using marl::test::ok;

constexpr std::string_view CATALOG_PATH = "/marl/curated.json";
constexpr std::string_view SIGNATURE_PATH = "/marl/curated.json.sig";
std::string const TRUSTED_COMMENT = "catalog for a test";

std::string catalog_of(unsigned version, unsigned apps)
{
    std::string list;
    for (unsigned i = 0; i < apps; ++i)
        list += (i ? "," : "") + app_json("Downloaded.App" + std::to_string(i));
    return catalog_json(version, "[" + category_json("dl", "Downloaded", list) + "]") + "\n";
}

// Spells the answer with its keys in a fixed order, because the tests compare text and not parsed
// JSON. The message goes in unescaped, so it must hold no quotes or backslashes.
std::string update(bool updated, bool available, unsigned version, unsigned count, std::string_view message)
{
    return fmt::format(R"({{"updated":{},"available":{},"version":{},"appCount":{},"message":"{}"}})",
        updated, available, version, count, message);
}

// GoogleTest builds a new fixture for each test, so every test gets its own server with its own
// responses and request log. The two signers are static and serve the whole suite.
class SignedUpdateTest : public CatalogCommandTest {
protected:
    static void SetUpTestSuite()
    {
        s_signer = new Signer();
        s_other_signer = new Signer();
    }
    static void TearDownTestSuite()
    {
        delete s_signer;
        delete s_other_signer;
    }

    void SetUp() override
    {
        // The base set-up comes first, so that the server's address and key are the last values
        // written.
        CatalogCommandTest::SetUp();
        point_at_server();
    }

    void point_at_server()
    {
        set_variable("MARL_CATALOG_BASE", m_server.origin());
        // Only the first signer's key is handed to the command, which makes a signature by the
        // other signer well formed but wrong.
        set_variable("MARL_CATALOG_PUBKEY", s_signer->public_key_text());
    }

    // Publishes `catalog` with `signature` (by default the right key's, as plain text).
    void publish(std::string const& catalog, std::optional<std::string> signature = std::nullopt)
    {
        // Both responses are replaced together, so an earlier signature cannot linger beside a new
        // catalog. A given signature is served as it is, whether or not it fits the catalog.
        m_server.set(std::string(CATALOG_PATH), { 200, catalog });
        m_server.set(std::string(SIGNATURE_PATH),
            { 200, signature ? *signature : s_signer->sign(catalog, TRUSTED_COMMENT) });
    }

    std::filesystem::path remote() const { return local() / "curated-remote.json"; }

    static Signer* s_signer;
    static Signer* s_other_signer;
    CatalogServer m_server;
};

Signer* SignedUpdateTest::s_signer = nullptr;
Signer* SignedUpdateTest::s_other_signer = nullptr;

}

TEST_F(SignedUpdateTest, ChecksAppliesAndThenIsLatest)
{
    // Version 6 is one above the source tree's version 5, so it counts as new.
    auto catalog = catalog_of(6, 3);
    publish(catalog);
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":false})"),
        ok(update(false, true, 6, 3, "Catalog v6 is available.")));
    // A check fetches both files, the catalog before the signature, but stores nothing.
    EXPECT_FALSE(std::filesystem::exists(remote()));
    EXPECT_EQ(
        m_server.requested(), (std::vector<std::string> { "/marl/curated.json", "/marl/curated.json.sig" }));

    EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(true, false, 6, 3, "Updated to catalog v6 (3 apps).")));
    // The stored file keeps the served bytes, with the final newline, while get_curated answers
    // the compacted form.
    EXPECT_EQ(read_text(remote()), catalog);
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(folder_entries(local()), std::vector<std::string> { "curated-remote.json" });
    EXPECT_EQ(call("get_curated"), ok(compact(catalog)));

    // The stored download is now the catalog in use, so offering version 6 again is no update even
    // with apply set.
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(false, false, 6, 3, "You're on the latest catalog (v6).")));
}

TEST_F(SignedUpdateTest, SameOrOlderVersionAnswersTheCatalogInUse)
{
    // The source tree's catalog is in use: version 5 with its 204 apps.
    for (auto const& catalog : { catalog_of(5, 1), catalog_of(4, 2) }) {
        // Version 5 tests the equal case and version 4 the older one. They hold 1 and 2 apps, so
        // an answer of 204 can only describe the catalog in use.
        publish(catalog);
        for (auto const* apply : { R"({"apply":false})", R"({"apply":true})" }) {
            EXPECT_EQ(call("update_curated_catalog", apply),
                ok(update(false, false, 5, 204, "You're on the latest catalog (v5).")));
            EXPECT_FALSE(std::filesystem::exists(remote()));
        }
    }
}

TEST_F(SignedUpdateTest, SignatureMayBeServedAsTextOrBase64)
{
    auto catalog = catalog_of(6, 1);
    auto signature = s_signer->sign(catalog, TRUSTED_COMMENT);
    // Ensures that the CRLF form made below differs from the plain text at its very end too.
    ASSERT_TRUE(signature.ends_with("\n"));
    std::string crlf;
    for (char c : signature)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (auto const& served :
        { signature, to_base64(signature), " \n" + to_base64(signature) + "\r\n", crlf, to_base64(crlf) }) {
        // Each form is only checked, never applied. Version 5 therefore stays in use, and version
        // 6 is still news for the next form.
        publish(catalog, served);
        EXPECT_EQ(call("update_curated_catalog", R"({"apply":false})"),
            ok(update(false, true, 6, 1, "Catalog v6 is available.")));
    }
}

TEST_F(SignedUpdateTest, ComparesWithAStoredCustomCatalog)
{
    // Version 8 with one app becomes the catalog to beat. The offered version 8 has two apps, so
    // the count of 1 in the answer shows which of them is described.
    store_custom_catalog(catalog_json(8, "[" + category_json("c", "C", app_json("Custom.App")) + "]"));
    publish(catalog_of(8, 2));
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(false, false, 8, 1, "You're on the latest catalog (v8).")));

    auto newer = catalog_of(9, 2);
    publish(newer);
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":false})"),
        ok(update(false, true, 9, 2, "Catalog v9 is available.")));
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(true, false, 9, 2, "Updated to catalog v9 (2 apps).")));
    EXPECT_EQ(read_text(remote()), newer);
    // The custom catalog stays in force until it is removed.
    auto answer = call("get_curated");
    EXPECT_NE(answer.body.find("Custom.App"), std::string::npos) << answer.body;
    // Removing the custom catalog uncovers the download stored earlier, so the last call answers
    // version 9 without another update.
    ASSERT_EQ(call("clear_custom_catalog"), ok("null"));
    EXPECT_EQ(call("get_curated"), ok(compact(newer)));
}

// An older signed catalog replayed by a server never replaces a newer stored download, though the
// custom catalog in force is older than both.
TEST_F(SignedUpdateTest, AStoredDownloadIsNeverReplacedByAnOlderOne)
{
    // The three versions are chosen to tell two comparisons apart: 6 and 7 are both newer than the
    // custom 3, but neither is newer than the stored 7.
    store_custom_catalog(catalog_json(3, "[" + category_json("c", "C", app_json("Custom.App")) + "]"));
    auto stored = catalog_of(7, 2);
    publish(stored);
    ASSERT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(true, false, 7, 2, "Updated to catalog v7 (2 apps).")));

    // The second catalog has the stored version but 5 apps instead of 2, so a rewrite at an equal
    // version would change the file and be noticed.
    for (auto const& replayed : { catalog_of(6, 4), catalog_of(7, 5) }) {
        publish(replayed);
        for (auto const* apply : { R"({"apply":false})", R"({"apply":true})" }) {
            SCOPED_TRACE(apply);
            // The answer names the catalog in force, version 3 with one app, and not the stored
            // download that stopped the update.
            EXPECT_EQ(call("update_curated_catalog", apply),
                ok(update(false, false, 3, 1, "You're on the latest catalog (v3).")));
            EXPECT_EQ(read_text(remote()), stored);
        }
    }
    ASSERT_EQ(call("clear_custom_catalog"), ok("null"));
    EXPECT_EQ(call("get_curated"), ok(compact(stored)));
}

TEST_F(SignedUpdateTest, EveryFailureHasItsMessageAndWritesNothing)
{
    auto catalog = catalog_of(6, 1);
    auto signature = s_signer->sign(catalog, TRUSTED_COMMENT);
    std::string const refused = "The catalog failed signature verification and was not applied.";
    std::vector<std::string> const both { "/marl/curated.json", "/marl/curated.json.sig" };
    // Expected when the command gives up on the catalog itself. The longer list above means that
    // the signature was fetched before the fault was found.
    std::vector<std::string> const first { "/marl/curated.json" };

    struct Case {
        std::string_view name;
        // Runs after the good set-up is in place and spoils one part of it.
        std::function<void()> arrange;
        std::string answer;
        std::vector<std::string> requested;
    };
    // Cleared by a case that the system cannot arrange.
    bool applies = true;
    // The expected answers are put together here, before the loop runs, so the server's address
    // must stay the same when its responses are cleared.
    Case const cases[] = {
        { "catalog not found", [&] { m_server.set("/marl/curated.json", { 404 }); },
            "Couldn't download the catalog: HTTP status client error (404 Not Found) for url ("
                + m_server.url(CATALOG_PATH) + ")",
            first },
        { "catalog server error", [&] { m_server.set("/marl/curated.json", { 503 }); },
            "Couldn't download the catalog: HTTP status server error (503 Service Unavailable) for url ("
                + m_server.url(CATALOG_PATH) + ")",
            first },
        { "nothing listening", [&] { set_variable("MARL_CATALOG_BASE", "http://127.0.0.1:1"); },
            "Couldn't download the catalog: error sending request for url "
            "(http://127.0.0.1:1/marl/curated.json)",
            {} },
        { "server not http", [&] { set_variable("MARL_CATALOG_BASE", "file:///etc"); },
            "Couldn't download the catalog: builder error for url (file:///etc/marl/curated.json)", {} },
        { "catalog cut short",
            [&] {
                // The status still arrives as 200 and the fault falls in the body, hence "Couldn't
                // read" instead of "Couldn't download".
                m_server.set("/marl/curated.json", { 200, catalog, std::nullopt, true });
            },
            "Couldn't read the catalog: request or response body error", first },
        { "signature not found", [&] { m_server.set("/marl/curated.json.sig", { 404 }); },
            "Couldn't download the catalog signature: HTTP status client error (404 Not Found) for url ("
                + m_server.url(SIGNATURE_PATH) + ")",
            both },
        { "signature server error", [&] { m_server.set("/marl/curated.json.sig", { 503 }); },
            "Couldn't download the catalog signature: HTTP status server error (503 Service Unavailable) for "
            "url ("
                + m_server.url(SIGNATURE_PATH) + ")",
            both },
        { "signature cut short",
            [&] {
                m_server.set("/marl/curated.json.sig", { 200, signature, std::nullopt, true });
            },
            "Couldn't read the catalog signature: request or response body error", both },
        { "bad public key", [&] { set_variable("MARL_CATALOG_PUBKEY", "not a key"); },
            "Bad catalog public key: not valid base64", both },
        { "malformed signature",
            [&] {
                // Text that cannot be taken for a signature has its own message. The cases after
                // this one parse but fail the check, and share the refusal text.
                m_server.set("/marl/curated.json.sig", { 200, "not a signature" });
            },
            "The catalog signature is malformed.", both },
        { "legacy signature",
            [&] {
                // The right key signs the right catalog here, so the format alone causes the
                // refusal.
                m_server.set("/marl/curated.json.sig",
                    { 200, s_signer->sign(catalog, TRUSTED_COMMENT, Signer::Format::Legacy) });
            },
            refused, both },
        { "another key",
            [&] {
                m_server.set(
                    "/marl/curated.json.sig", { 200, s_other_signer->sign(catalog, TRUSTED_COMMENT) });
            },
            refused, both },
        { "one added blank",
            [&] {
                // The added blank leaves the JSON valid, so only the signature can tell the
                // difference.
                m_server.set("/marl/curated.json", { 200, catalog + " " });
            },
            refused, both },
        { "trusted comment changed",
            [&] {
                auto changed = signature;
                // The searched text is 18 characters long, so this is the comment's first
                // character. The leading newline keeps the search from matching inside an
                // "untrusted comment: " line.
                auto at = changed.find("\ntrusted comment: ") + 18;
                changed.insert(at, "x");
                m_server.set("/marl/curated.json.sig", { 200, changed });
            },
            refused, both },
        { "signed but not a catalog",
            [&] {
                // The page is properly signed, so it passes the signature check and fails in the
                // JSON parser at its first character.
                std::string const page = "<html></html>";
                publish(page);
            },
            "The downloaded catalog is not valid: expected value at line 1 column 1", both },
        { "signed but trailing text",
            [&] {
                auto trailing = catalog + "}";
                publish(trailing);
            },
            "The downloaded catalog is not valid: trailing characters at line 2 column 1", both },
        { "no place to store it",
            [&] { applies = marl::testing::forget_user_folder(marl::platform::KnownFolder::LocalAppData); },
            "Couldn't find a place to store the catalog.", both },
        { "file cannot be written", [&] { std::filesystem::create_directories(remote()); },
            "Couldn't save the catalog: " + system_texts().folder_replaced, both },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts: the variables are set after the environment is reset, the good pair is
        // published after the server is cleared, and the case's own change comes last so that
        // nothing undoes it.
        std::filesystem::remove_all(folder() / "data");
        reset_catalog_environment(folder());
        point_at_server();
        m_server.clear();
        publish(catalog, signature);
        applies = true;
        c.arrange();
        if (!applies)
            continue;
        // Only requests made from here on are compared: with 2 already logged, the comparison
        // starts at the third.
        auto before = m_server.requested().size();
        EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"), failed(c.answer));
        auto requested = m_server.requested();
        EXPECT_EQ(std::vector<std::string>(
                      requested.begin() + static_cast<std::ptrdiff_t>(before), requested.end()),
            c.requested);
        // The last case puts a folder at this path, so asking whether the path merely exists would
        // fail there.
        EXPECT_FALSE(std::filesystem::is_regular_file(remote()));
        auto left = folder_entries(local());
        // The one entry allowed is that folder. A leftover temporary file would fail the check.
        EXPECT_TRUE(left.empty() || left == std::vector<std::string> { "curated-remote.json" })
            << left.size();
    }
}

TEST_F(SignedUpdateTest, FollowsRedirectsOnTheServer)
{
    auto catalog = catalog_of(7, 2);
    // The catalog's redirect gives a path alone and the signature's a full address, so both forms
    // of target are followed.
    m_server.set("/marl/curated.json", { 302, "", "/files/v7.json" });
    m_server.set("/files/v7.json", { 200, catalog });
    m_server.set("/marl/curated.json.sig", { 301, "", m_server.url("/files/v7.json.sig") });
    m_server.set("/files/v7.json.sig", { 200, s_signer->sign(catalog, TRUSTED_COMMENT) });
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":true})"),
        ok(update(true, false, 7, 2, "Updated to catalog v7 (2 apps).")));
    // Each hop is logged, and the catalog's redirect is followed to its end before the signature
    // is asked for.
    EXPECT_EQ(m_server.requested(),
        (std::vector<std::string> {
            "/marl/curated.json", "/files/v7.json", "/marl/curated.json.sig", "/files/v7.json.sig" }));
    EXPECT_EQ(read_text(remote()), catalog);
}

TEST_F(SignedUpdateTest, ApplyMustBeAFlag)
{
    EXPECT_EQ(call("update_curated_catalog", "{}"),
        failed("invalid args `apply` for command `update_curated_catalog`: command update_curated_catalog "
               "missing required key apply"));
    EXPECT_EQ(call("update_curated_catalog", R"({"apply":null})"),
        failed("invalid args `apply` for command `update_curated_catalog`: invalid type: null, expected a "
               "boolean"));
    // Both calls are refused while their arguments are read, before anything is downloaded.
    EXPECT_TRUE(m_server.requested().empty());
}
