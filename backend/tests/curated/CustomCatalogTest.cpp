/*
 * Runs the commands that store, describe and clear the user's own catalog through the dispatcher,
 * and compares their exact answers and the bytes left on disk. Setting a catalog reads a file or
 * downloads an address, parses it, writes it in its full form and returns a summary; get_curated
 * then serves it in place of the others. The failure tests store a good catalog first and check
 * that it survives every refused attempt. Downloads come from the fixture's local server, and
 * texts that depend on the system come from system_texts().
 */
#include "CatalogCommandTest.h"
#include "PrivateFiles.h"
#include "SpecialFiles.h"
#include "SystemTexts.h"

#include <curated/CatalogFile.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace marl::curated::test;
using marl::test::failed;
using marl::test::ok;

// Version 4 with three entries in two categories. Git.Git appears twice to show that entries are
// counted rather than distinct apps, and its unknown extra key must be gone from the stored form.
std::string const CATALOG = catalog_json(4,
    "["
        + category_json("dev", "Dev",
            app_json("Git.Git", "winget", R"(,"name":"Git","extra":{"a":1})") + "," + app_json("B"))
        + "," + category_json("again", "Again", app_json("Git.Git")) + "]");

// Quotes and escapes the text, so paths with backslashes or quotes survive being placed inside a
// JSON argument.
std::string json_text(std::string_view text)
{
    std::string json;
    marl::json::append_string(json, text);
    return json;
}

std::string set_args(std::string_view source, bool is_url)
{
    return R"({"source":)" + json_text(source) + R"(,"isUrl":)" + (is_url ? "true" : "false") + "}";
}

// The expected summary, built as text because answers are compared literally; the order of the
// keys matters.
std::string info(std::string_view source, bool is_url, unsigned version, unsigned count)
{
    return R"({"source":)" + json_text(source) + R"(,"isUrl":)" + (is_url ? "true" : "false")
        + R"(,"version":)" + std::to_string(version) + R"(,"appCount":)" + std::to_string(count) + "}";
}

// Each test gets its own server with an empty table, so replies and recorded requests do not carry
// over.
class CustomCatalogTest : public CatalogCommandTest {
protected:
    std::filesystem::path stored() const { return roaming() / "custom-catalog.json"; }
    CatalogServer m_server;
};

}

TEST_F(CustomCatalogTest, StoresAFileWithItsTrimmedPath)
{
    auto path = folder() / "mine.json";
    write_text(path, CATALOG);
    // An app listed in two categories counts twice.
    EXPECT_EQ(call("set_custom_catalog", set_args(" \u3000" + path.string() + "\t\n", false)),
        ok(info(path.string(), false, 4, 3)));
    // The parsed catalog written again: unknown keys gone, every key of every app present.
    EXPECT_EQ(read_text(stored()),
        R"({"source":)" + json_text(path.string())
            + R"(,"isUrl":false,"catalog":{"version":4,"categories":[{"id":"dev","title":"Dev","apps":[)"
              R"({"id":"Git.Git","source":"winget","name":"Git","description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false},)"
              R"({"id":"B","source":"winget","name":null,"description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false}]},)"
              R"({"id":"again","title":"Again","apps":[{"id":"Git.Git","source":"winget","name":null,"description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false}]}]}})");
    // Asks again after storing, so this summary comes from what was kept and not from the
    // arguments of the call.
    EXPECT_EQ(call("custom_catalog_info"), ok(info(path.string(), false, 4, 3)));
    EXPECT_EQ(call("get_curated"), ok(compact(CATALOG)));
    // A single entry shows that writing left no temporary file behind.
    EXPECT_EQ(folder_entries(roaming()), std::vector<std::string> { "custom-catalog.json" });
}

TEST_F(CustomCatalogTest, StoresADownloadFollowingRedirects)
{
    // The summary keeps the address the user gave, not the one the redirect led to.
    m_server.set("/moved", { 302, "", "/files/catalog.json" });
    // Version 0 without categories is still a valid catalog, so zeros in the summary do not stand
    // for a failure.
    m_server.set("/files/catalog.json", { 200, catalog_json(0) });
    EXPECT_EQ(call("set_custom_catalog", set_args(" " + m_server.url("/moved") + " ", true)),
        ok(info(m_server.url("/moved"), true, 0, 0)));
    EXPECT_EQ(call("get_curated"), ok(catalog_json(0)));
}

// The stored file names where the user's catalog comes from: an address or a path of theirs, which
// no other user of the machine is to read, whichever way it was stored and whatever stood there.
TEST_F(CustomCatalogTest, TheStoredFileIsTheUsersAlone)
{
    auto path = folder() / "mine.json";
    write_text(path, CATALOG);
    m_server.set("/files/catalog.json", { 200, catalog_json(0) });
    // Puts an ordinary file in place first, so the first round replaces a file that was created
    // without any care for its permissions. The second round replaces the file stored by the
    // first.
    write_text(stored(), "left by an earlier version");
    for (auto const& [source, is_url] :
        { std::pair { path.string(), false }, std::pair { m_server.url("/files/catalog.json"), true } }) {
        SCOPED_TRACE(source);
        auto answer = call("set_custom_catalog", set_args(source, is_url));
        ASSERT_TRUE(answer.ok) << answer.body;
        EXPECT_EQ(others_access(stored()), "");
    }
}

TEST_F(CustomCatalogTest, EveryFailureKeepsThePreviousCatalog)
{
    auto previous = folder() / "previous.json";
    write_text(previous, CATALOG);
    ASSERT_TRUE(call("set_custom_catalog", set_args(previous.string(), false)).ok);
    // The exact bytes are kept, so a rewrite that changes anything in the file would show up
    // below.
    auto before = read_text(stored());

    auto write = [this](std::string_view name, std::string const& content) {
        write_text(folder() / name, content);
        return (folder() / name).string();
    };
    m_server.set("/html", { 200, "<!doctype html><p>hello</p>" });
    m_server.set("/no-content", { 204 });
    // Status 300 carries a Location but must not be followed. Its empty body gives the error at
    // column 0; had the redirect been followed, the web page would give one at column 1.
    m_server.set("/unfollowed", { 300, "", "/html" });
    m_server.set("/unavailable", { 503, "busy" });
    m_server.set("/cut", { 200, CATALOG, std::nullopt, true });
    std::string const invalid = "That's not a valid catalog (same format as the built-in one): ";
    auto const& texts = system_texts();
    // Only regular files are read, and no more of them than of a download.
    std::filesystem::resize_file(write("huge.json", ""), 32 * 1024 * 1024 + 1);

    struct Case {
        std::string name;
        std::string source;
        bool is_url;
        std::string answer;
    };
    // Each answer begins with the stage that failed: reading the file, downloading, reading the
    // body, or parsing. The length passed with the NUL text is needed because the literal would
    // otherwise end at its first character. In the Latin-1 document the stray byte is the 38th of
    // the line and the quote after it the 39th, the column reported. With trailing text the blank
    // is accepted and the x stands two columns past the document.
    std::vector<Case> cases {
        { "empty path", "", false, "Couldn't read the file: " + texts.empty_path },
        { "blank path", " \t ", false, "Couldn't read the file: " + texts.empty_path },
        { "a folder", folder().string(), false, "Couldn't read the file: " + texts.folder_read },
        { "past 32 MiB", (folder() / "huge.json").string(), false,
            "Couldn't read the file: File too large (os error 27)" },
        // Cut at the NUL, the path would name the previous catalog's file.
        { "NUL in the path", previous.string() + std::string("\0.other", 7), false,
            "Couldn't read the file: the path holds a NUL character" },
        { "address read as a file", m_server.url("/html"), false,
            "Couldn't read the file: " + texts.address_as_path },
        { "empty address", "", true, "Couldn't download the catalog: builder error" },
        { "path used as an address", previous.string(), true,
            "Couldn't download the catalog: " + path_as_address_text(previous.string()) },
        { "not http", "ftp://127.0.0.1/x.json", true,
            "Couldn't download the catalog: builder error for url (ftp://127.0.0.1/x.json)" },
        { "not found", m_server.url("/missing"), true,
            "Couldn't download the catalog: HTTP status client error (404 Not Found) for url ("
                + m_server.url("/missing") + ")" },
        { "server error", m_server.url("/unavailable"), true,
            "Couldn't download the catalog: HTTP status server error (503 Service Unavailable) for url ("
                + m_server.url("/unavailable") + ")" },
        { "nothing listening", "http://127.0.0.1:1/c.json", true,
            "Couldn't download the catalog: error sending request for url (http://127.0.0.1:1/c.json)" },
        { "body cut short", m_server.url("/cut"), true,
            "Couldn't read the catalog: request or response body error" },
        { "a web page", m_server.url("/html"), true, invalid + "expected value at line 1 column 1" },
        { "no content", m_server.url("/no-content"), true,
            invalid + "EOF while parsing a value at line 1 column 0" },
        { "an unfollowed redirect", m_server.url("/unfollowed"), true,
            invalid + "EOF while parsing a value at line 1 column 0" },
        { "trailing text", write("trailing.json", CATALOG + " x"), false,
            invalid + "trailing characters at line 1 column " + std::to_string(CATALOG.size() + 2) },
        { "byte-order mark", write("bom.json", "\xEF\xBB\xBF" + CATALOG), false,
            invalid + "expected value at line 1 column 1" },
        { "not UTF-8",
            write("latin1.json",
                catalog_json(1,
                    R"([{"id":"caf)"
                    "\xE9"
                    R"(","title":"","apps":[]}])")),
            false, invalid + "invalid unicode code point at line 1 column 39" },
        { "no version", write("no-version.json", R"({"categories":[]})"), false,
            invalid + "missing field `version` at line 1 column 17" },
    };
    // Only regular files are read.
    for (auto const& special : special_files(folder()))
        cases.push_back(
            { special.name, special.path.string(), false, "Couldn't read the file: not a regular file" });
    // The stored file is checked after every case rather than once at the end, so a failure names
    // the case that touched it. The folder listing would reveal a temporary file left by a write
    // that was begun and given up.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("set_custom_catalog", set_args(c.source, c.is_url)), failed(c.answer));
        EXPECT_EQ(read_text(stored()), before);
        EXPECT_EQ(folder_entries(roaming()), std::vector<std::string> { "custom-catalog.json" });
    }
    // The catalog is not merely still on disk but still loads with its own source and counts.
    EXPECT_EQ(call("custom_catalog_info"), ok(info(previous.string(), false, 4, 3)));
}

TEST_F(CustomCatalogTest, StorageFailures)
{
    auto path = folder() / "mine.json";
    write_text(path, CATALOG);

    // Windows always names a roaming folder.
    if (marl::testing::forget_user_folder(marl::platform::KnownFolder::RoamingAppData)) {
        // Reached only where the folder could be forgotten; elsewhere the test goes on with the
        // cases below.
        EXPECT_EQ(call("set_custom_catalog", set_args(path.string(), false)),
            failed("Couldn't find a place to store the catalog."));
    }

    // Brings back the folders forgotten above, which the remaining cases need.
    reset_catalog_environment(folder());
    // A folder stands where the file belongs, so the new file cannot take its place. It must
    // remain the only entry, with no temporary file beside it.
    std::filesystem::create_directories(stored());
    EXPECT_EQ(call("set_custom_catalog", set_args(path.string(), false)),
        failed("Couldn't save the catalog: " + system_texts().folder_replaced));
    EXPECT_EQ(folder_entries(roaming()), std::vector<std::string> { "custom-catalog.json" });

    // Works because the folder is empty; the next case needs a different obstacle.
    std::filesystem::remove(stored());
    write_text(folder() / "file", "");
    // The roaming folder is now a regular file, so no marl folder can be created below it.
    marl::testing::set_user_folder(marl::platform::KnownFolder::RoamingAppData, folder() / "file");
    EXPECT_EQ(call("set_custom_catalog", set_args(path.string(), false)),
        failed("Couldn't save the catalog: " + system_texts().file_below_a_file));
}

// The input fits the read limit, but its stored form, every key written, would not.
TEST_F(CustomCatalogTest, ACatalogWhoseStoredFormCouldNotBeReadBackIsRefused)
{
    auto previous = folder() / "previous.json";
    write_text(previous, CATALOG);
    ASSERT_TRUE(call("set_custom_catalog", set_args(previous.string(), false)).ok);
    auto before = read_text(stored());

    auto large = folder() / "large.json";
    // The input is about 8.6 million bytes. Storing adds 134 bytes of null, empty and false
    // members to each app, which brings it to about 42 million, above the limit of 32 MiB or
    // 33,554,432 bytes.
    write_text(large, many_apps_catalog(250'000));
    // Makes sure that the refusal below comes from the stored form and not from an input too large
    // to read.
    ASSERT_LE(std::filesystem::file_size(large), marl::curated::CATALOG_FILE_LIMIT);
    auto answer = call("set_custom_catalog", set_args(large.string(), false));
    EXPECT_FALSE(answer.ok);
    // The exact size is left open, so a new member in the stored form does not break the test.
    EXPECT_TRUE(answer.body.starts_with("Couldn't save the catalog: it would take ")) << answer.body;
    EXPECT_EQ(read_text(stored()), before);
    EXPECT_EQ(call("custom_catalog_info"), ok(info(previous.string(), false, 4, 3)));
}

TEST_F(CustomCatalogTest, InfoIsNullUnlessAStoredCatalogLoads)
{
    EXPECT_EQ(call("custom_catalog_info"), ok("null"));
    auto path = folder() / "mine.json";
    write_text(path, CATALOG);
    ASSERT_TRUE(call("set_custom_catalog", set_args(path.string(), false)).ok);
    auto text = read_text(stored());

    // The closing brace missing, text after the end, and valid JSON without the required keys.
    for (std::string damaged : { text.substr(0, text.size() - 1), text + "]", std::string("{}") }) {
        write_text(stored(), damaged);
        StderrCapture capture;
        EXPECT_EQ(call("custom_catalog_info"), ok("null"));
        // The other catalogs show again.
        EXPECT_EQ(call("get_curated"), ok(source_tree_catalog()));
        // As a damaged custom catalog counts as none, neither command may print anything about it.
        EXPECT_EQ(capture.finish(), "");
    }
}

TEST_F(CustomCatalogTest, ClearGoesBackToTheOtherCatalogs)
{
    // Nothing is stored yet, and clearing still succeeds.
    EXPECT_EQ(call("clear_custom_catalog"), ok("null"));
    auto path = folder() / "mine.json";
    write_text(path, CATALOG);
    ASSERT_TRUE(call("set_custom_catalog", set_args(path.string(), false)).ok);
    // A neighbour in the same folder that clearing must leave alone. It is also not what
    // get_curated returns afterwards.
    write_text(roaming() / "curated.json", catalog_json(1));

    EXPECT_EQ(call("clear_custom_catalog"), ok("null"));
    EXPECT_EQ(call("clear_custom_catalog"), ok("null"));
    EXPECT_EQ(folder_entries(roaming()), std::vector<std::string> { "curated.json" });
    EXPECT_EQ(call("custom_catalog_info"), ok("null"));
    EXPECT_EQ(call("get_curated"), ok(source_tree_catalog()));

    // A damaged file is deleted like any other.
    write_text(stored(), "{");
    // Deleting does not depend on the content, so a user can get rid of a file that no longer
    // parses.
    EXPECT_EQ(call("clear_custom_catalog"), ok("null"));
    EXPECT_FALSE(std::filesystem::exists(stored()));
}

TEST_F(CustomCatalogTest, ClearReportsAFailedDeletionAlone)
{
    // A folder in place of the file cannot be deleted as a file. The answer is the bare system
    // text, without an introduction like the one set_custom_catalog puts before its errors.
    std::filesystem::create_directories(stored());
    EXPECT_EQ(call("clear_custom_catalog"), failed(system_texts().folder_deleted));

    std::filesystem::remove(stored());
    write_text(stored(), CATALOG);
    // Deleting a file needs write permission on its folder, so that is what is taken away, not a
    // permission on the file.
    std::filesystem::permissions(
        roaming(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto answer = call("clear_custom_catalog");
    // Given back before anything is checked, so the temporary folder can be removed whatever the
    // outcome.
    std::filesystem::permissions(roaming(), std::filesystem::perms::owner_all);
    // Root may delete anyway; a file still there was refused.
    if (std::filesystem::exists(stored())) {
        EXPECT_EQ(answer, failed("Permission denied (os error 13)"));
    }
}

// Only a missing file is nothing to delete: a file that cannot even be looked at may still be there
// and in force.
TEST_F(CustomCatalogTest, ClearReportsAFileThatCannotBeLookedAt)
{
    // The link's relative target is its own name, so resolving it goes round in circles. This
    // error leaves open whether a file exists, and must not be taken for a missing one.
    std::filesystem::create_directory_symlink("loop", folder() / "loop");
    marl::testing::set_user_folder(marl::platform::KnownFolder::RoamingAppData, folder() / "loop");
    EXPECT_EQ(call("clear_custom_catalog"), failed("Too many levels of symbolic links (os error 40)"));

    // A path through a file names nothing.
    write_text(folder() / "file", "");
    // Here a regular file stands in the middle of the path, so no stored catalog can exist below
    // it, and clearing succeeds as it does for a missing file.
    marl::testing::set_user_folder(marl::platform::KnownFolder::RoamingAppData, folder() / "file");
    EXPECT_EQ(call("clear_custom_catalog"), ok("null"));
}

TEST_F(CustomCatalogTest, ArgumentsAreReadInOrder)
{
    // The first two calls give a good isUrl, so the message must name source, first as missing and
    // then as the wrong type. The third has a good source and fails at isUrl.
    EXPECT_EQ(call("set_custom_catalog", R"({"isUrl":true})"),
        failed("invalid args `source` for command `set_custom_catalog`: command set_custom_catalog missing "
               "required key source"));
    EXPECT_EQ(call("set_custom_catalog", R"({"source":5,"isUrl":true})"),
        failed("invalid args `source` for command `set_custom_catalog`: invalid type: integer `5`, expected "
               "a string"));
    EXPECT_EQ(call("set_custom_catalog", R"({"source":"x","isUrl":"yes"})"),
        failed("invalid args `isUrl` for command `set_custom_catalog`: invalid type: string \"yes\", "
               "expected a boolean"));
    EXPECT_TRUE(m_server.requested().empty());
}
