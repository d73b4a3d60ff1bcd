/*
 * Pins down, for the reader of each request type used here, which keys it needs, the order it
 * reads them in and the exact text of its errors. arguments() turns a command name and JSON text
 * into the readers' input; the name then comes back inside the error texts, which missing() and
 * wrong() build for comparison. One large table runs the readers through outcome<>, which drops
 * the values and keeps "ok" or the error. The last two tests cover what the table cannot show: a
 * payload of raw bytes, and the values that land in the fields.
 */
#include <commands/Requests.h>

#include <json/Value.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace marl::commands {
namespace {

// Returns the arguments by value, so a test can hand them straight to a reader. The text must be
// valid JSON: a parse failure here is a mistake in the test, not an outcome to compare.
Arguments arguments(std::string_view command, std::string_view text)
{
    return Arguments { std::string(command), Payload { MUST(json::parse_value(text)) } };
}

using Outcome = std::string (*)(Arguments const&);

// "ok" or the error text, so that one table holds the good and the bad arguments of every reader.
template<auto Reader> std::string outcome(Arguments const& args)
{
    // Each reader has its own result type, which auto takes up here. As the function itself
    // returns a plain string, outcome<read_icon_request> and outcome<read_bucket_request> have the
    // same signature and both fit the Outcome pointer in a table row.
    auto request = Reader(args);
    return request.is_error() ? request.error().message : "ok";
}

// The key and the command both appear twice in the text: missing("app_info", "id") gives "invalid
// args `id` for command `app_info`: command app_info missing required key id". Note that the
// command comes first in the parameters but the key comes first in the text.
std::string missing(std::string_view command, std::string_view key)
{
    return fmt::format(
        "invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command, key);
}

// For a key that is present but whose value is refused; the reason is the part after the colon, as
// in "missing field `categories`" for a catalog file that lacks one.
std::string wrong(std::string_view command, std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// One row of the table: a reader, the input for it and the text that must come out.
struct Case {
    std::string_view name;
    // This pointer alone picks the reader. The command name beside it does not, so a row has to
    // pair the two correctly itself.
    Outcome read;
    std::string_view command;
    // A view is enough, as the rows give literals that live as long as the program.
    std::string_view arguments;
    // Owned, because missing() and wrong() build their text anew and nothing else would keep it.
    std::string expected;
};

// Each reader reads its keys in the command's order: with every key missing, the answer names the
// first; with the first given, the next.
TEST(Requests, ReadEveryKeyInOrderWithTheArgumentErrorTexts)
{
    // A new reader needs a row with its required keys alone, which must give "ok", and one for
    // each key left out. Optional keys may be absent or null, as homepage is for an icon, but a
    // value of another type is still refused. An empty list of sources or items is accepted, and
    // so is an empty secret. A bad bucket name gives the bare text "invalid bucket name", without
    // the "invalid args" opening, because it is found by a check on the finished request and not
    // while a key is read.
    Case const cases[] = {
        { "sources", outcome<read_sources_request>, "list_installed", R"({"sources":["winget"]})", "ok" },
        { "sources missing", outcome<read_sources_request>, "list_updates", "{}",
            missing("list_updates", "sources") },
        { "sources of the wrong type", outcome<read_sources_request>, "list_installed", R"({"sources":"x"})",
            wrong("list_installed", "sources", "invalid type: string \"x\", expected a sequence") },

        { "package", outcome<read_package_request>, "app_info", R"({"source":"scoop","id":"git"})", "ok" },
        { "package without a source", outcome<read_package_request>, "app_info", "{}",
            missing("app_info", "source") },
        { "package without an id", outcome<read_package_request>, "app_info", R"({"source":"scoop"})",
            missing("app_info", "id") },
        { "package of an unknown source", outcome<read_package_request>, "app_info",
            R"({"source":"apt","id":"git"})",
            wrong("app_info", "source",
                "unknown variant `apt`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local`") },

        { "search", outcome<read_search_request>, "search", R"({"query":" q ","sources":[]})", "ok" },
        { "search without a query", outcome<read_search_request>, "search", R"({"sources":[]})",
            missing("search", "query") },
        { "search without sources", outcome<read_search_request>, "search", R"({"query":"q"})",
            missing("search", "sources") },
        { "search with a number for a query", outcome<read_search_request>, "search",
            R"({"query":5,"sources":[]})",
            wrong("search", "query", "invalid type: integer `5`, expected a string") },

        { "package operation", outcome<read_package_operation_request>, "install",
            R"({"source":"winget","id":"Git.Git","opId":"op-1"})", "ok" },
        { "package operation without a source", outcome<read_package_operation_request>, "uninstall", "{}",
            missing("uninstall", "source") },
        { "package operation without an id", outcome<read_package_operation_request>, "upgrade",
            R"({"source":"winget","opId":"op-1"})", missing("upgrade", "id") },
        { "package operation without an operation id", outcome<read_package_operation_request>, "install",
            R"({"source":"winget","id":"Git.Git"})", missing("install", "opId") },

        { "operation", outcome<read_operation_request>, "scoop_update", R"({"opId":"op-1"})", "ok" },
        { "operation without an id", outcome<read_operation_request>, "scoop_cleanup", "{}",
            missing("scoop_cleanup", "opId") },
        { "operation with a null id", outcome<read_operation_request>, "winget_update_sources",
            R"({"opId":null})",
            wrong("winget_update_sources", "opId", "invalid type: null, expected a string") },

        { "bucket", outcome<read_bucket_request>, "add_scoop_bucket", R"({"name":"extras","opId":"op"})",
            "ok" },
        { "bucket without a name", outcome<read_bucket_request>, "add_scoop_bucket", R"({"opId":"op"})",
            missing("add_scoop_bucket", "name") },
        // The name's check comes after both keys are read, so a missing key is named first.
        { "bucket with a bad name and no operation id", outcome<read_bucket_request>, "remove_scoop_bucket",
            R"({"name":".."})", missing("remove_scoop_bucket", "opId") },
        { "bucket with a bad name", outcome<read_bucket_request>, "remove_scoop_bucket",
            R"({"name":"a;b","opId":"op"})", "invalid bucket name" },

        { "bootstrap", outcome<read_bootstrap_request>, "bootstrap_manager",
            R"({"source":"choco","opId":"op"})", "ok" },
        { "bootstrap without an operation id", outcome<read_bootstrap_request>, "bootstrap_manager",
            R"({"source":"choco"})", missing("bootstrap_manager", "opId") },

        { "needed bucket", outcome<read_needed_bucket_request>, "scoop_needed_bucket", R"({"id":"x"})",
            "ok" },
        { "needed bucket without an id", outcome<read_needed_bucket_request>, "scoop_needed_bucket", "{}",
            missing("scoop_needed_bucket", "id") },

        { "icon with only its keys", outcome<read_icon_request>, "app_icon",
            R"({"source":"winget","id":"x"})", "ok" },
        { "icon without an id", outcome<read_icon_request>, "app_icon", R"({"source":"winget"})",
            missing("app_icon", "id") },
        { "icon with a number for a homepage", outcome<read_icon_request>, "app_icon",
            R"({"source":"winget","id":"x","homepage":1})",
            wrong("app_icon", "homepage", "invalid type: integer `1`, expected a string") },
        { "icon with a bad game name", outcome<read_icon_request>, "app_icon",
            R"({"source":"winget","id":"x","homepage":null,"steamgridKey":"k","gameName":[]})",
            wrong("app_icon", "gameName", "invalid type: sequence, expected a string") },

        { "refetch", outcome<read_refetch_request>, "refetch_missing_icons", R"({"items":[]})", "ok" },
        { "refetch without items", outcome<read_refetch_request>, "refetch_missing_icons",
            R"({"steamgridKey":"k"})", missing("refetch_missing_icons", "items") },
        { "refetch with a bad key", outcome<read_refetch_request>, "refetch_missing_icons",
            R"({"items":[],"steamgridKey":false})",
            wrong("refetch_missing_icons", "steamgridKey",
                "invalid type: boolean `false`, expected a string") },

        { "save curated", outcome<read_save_curated_request>, "save_curated",
            R"({"file":{"version":1,"categories":[]}})", "ok" },
        { "save curated without a file", outcome<read_save_curated_request>, "save_curated", "{}",
            missing("save_curated", "file") },
        { "save curated with a file short of a field", outcome<read_save_curated_request>, "save_curated",
            R"({"file":{"version":1}})", wrong("save_curated", "file", "missing field `categories`") },

        { "catalog update", outcome<read_catalog_update_request>, "update_curated_catalog",
            R"({"apply":true})", "ok" },
        { "catalog update with a text flag", outcome<read_catalog_update_request>, "update_curated_catalog",
            R"({"apply":"yes"})",
            wrong("update_curated_catalog", "apply", "invalid type: string \"yes\", expected a boolean") },

        { "custom catalog", outcome<read_custom_catalog_request>, "set_custom_catalog",
            R"({"source":"https://example.invalid/c.json","isUrl":true})", "ok" },
        { "custom catalog without its flag", outcome<read_custom_catalog_request>, "set_custom_catalog",
            R"({"source":"c.json"})", missing("set_custom_catalog", "isUrl") },

        { "update count", outcome<read_update_count_request>, "set_update_count", R"({"count":3})", "ok" },
        { "negative update count", outcome<read_update_count_request>, "set_update_count", R"({"count":-1})",
            wrong("set_update_count", "count", "invalid value: integer `-1`, expected u32") },

        { "notification", outcome<read_notification_request>, "notify", R"({"title":"t","body":"b"})", "ok" },
        { "notification without a body", outcome<read_notification_request>, "notify", R"({"title":"t"})",
            missing("notify", "body") },

        { "secret", outcome<read_secret_request>, "set_steamgrid_key", R"({"key":""})", "ok" },
        { "secret without a key", outcome<read_secret_request>, "set_steamgrid_key", "{}",
            missing("set_steamgrid_key", "key") },
    };
    for (auto const& c : cases) {
        // All rows share the one check below, so without the trace a failure would not say which
        // row it came from.
        SCOPED_TRACE(c.name);
        // The temporary arguments live until the end of this statement, and the outcome is a
        // string of its own, so nothing refers to them afterwards.
        EXPECT_EQ(c.read(arguments(c.command, c.arguments)), c.expected);
    }
}

// A call whose payload is raw bytes is refused at its first key.
TEST(Requests, RefuseABytesPayloadAtTheFirstKey)
{
    // Raw bytes are not parsed as JSON, so there are no keys in them to find, not even one that is
    // missing.
    Arguments const args { "install", Payload { BytesPayload { "raw" } } };
    // For a package operation the first key is source; id and opId are not reached, so the answer
    // holds one error and not three.
    EXPECT_EQ(outcome<read_package_operation_request>(args),
        "invalid args `source` for command `install`: command install expected a value for key source but "
        "the IPC call used a bytes payload");
}

// What the readers give the commands: every key lands in its own field.
TEST(Requests, CarryEachKeyIntoItsField)
{
    // Gives all five keys, the three optional ones included, each with a value of its own, so that
    // two fields filled the wrong way round would show.
    auto icon = read_icon_request(arguments("app_icon",
        R"({"source":"scoop","id":" git ","homepage":"https://h.invalid","steamgridKey":"k","gameName":"G"})"));
    // ASSERT here and in the blocks below: if the read failed there is no request to look into,
    // and the test has to stop.
    ASSERT_FALSE(icon.is_error()) << icon.error().message;
    EXPECT_EQ(icon->source, records::Source::Scoop);
    // The spaces around the id are kept. The reader does not trim, so a command that wants a
    // trimmed id must do that itself.
    EXPECT_EQ(icon->id, " git ");
    EXPECT_EQ(icon->homepage, "https://h.invalid");
    // The JSON keys are written like steamgridKey and the fields like steamgrid_key; the two names
    // are tied together in the reader and nowhere else in this test.
    EXPECT_EQ(icon->steamgrid_key, "k");
    EXPECT_EQ(icon->game_name, "G");

    // The keys stand in the reverse of the order in which they are read. That order decides which
    // error comes first, but not where a value goes.
    auto operation = read_package_operation_request(
        arguments("install", R"({"opId":"op-7","id":"Git.Git","source":"choco"})"));
    ASSERT_FALSE(operation.is_error()) << operation.error().message;
    EXPECT_EQ(operation->source, records::Source::Choco);
    EXPECT_EQ(operation->id, "Git.Git");
    EXPECT_EQ(operation->op_id, "op-7");

    auto search = read_search_request(arguments("search", R"({"query":"q","sources":["scoop","winget"]})"));
    ASSERT_FALSE(search.is_error()) << search.error().message;
    EXPECT_EQ(search->query, "q");
    // The sources keep the order of the request, Scoop before winget, and are not sorted. The
    // outer parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_EQ(search->sources, (std::vector { records::Source::Scoop, records::Source::Winget }));

    // Covers null at two levels: a homepage of null inside an item, and a steamgridKey of null for
    // the whole request. Neither makes the read fail.
    auto refetch = read_refetch_request(arguments("refetch_missing_icons",
        R"({"items":[{"source":"winget","id":"a","homepage":null,"gameName":"g"}],"steamgridKey":null})"));
    ASSERT_FALSE(refetch.is_error()) << refetch.error().message;
    // ASSERT on the size, since items[0] on an empty list would be undefined.
    ASSERT_EQ(refetch->items.size(), 1u);
    EXPECT_EQ(refetch->items[0].id, "a");
    EXPECT_EQ(refetch->items[0].game_name, "g");
    // A null key reads as no key at all, not as an empty text.
    EXPECT_FALSE(refetch->steamgrid_key);

    // In this command source is free text, a file or an address, and not one of the five package
    // sources. That is why "c" is accepted here, while read_package_request refuses "apt".
    auto catalog
        = read_custom_catalog_request(arguments("set_custom_catalog", R"({"source":"c","isUrl":false})"));
    ASSERT_FALSE(catalog.is_error()) << catalog.error().message;
    EXPECT_EQ(catalog->source, "c");
    // The flag is passed on as given; the reader does not work it out from the look of the source.
    EXPECT_FALSE(catalog->is_url);

    // Title and body are both texts, so swapping them would still compile and still read as "ok"
    // in the table; the two different letters are what would reveal it.
    auto notification = read_notification_request(arguments("notify", R"({"title":"T","body":"B"})"));
    ASSERT_FALSE(notification.is_error()) << notification.error().message;
    EXPECT_EQ(notification->title, "T");
    EXPECT_EQ(notification->body, "B");
}

}
}
