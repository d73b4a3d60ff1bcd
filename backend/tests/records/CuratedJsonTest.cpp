/*
 * Checks the JSON reader and writer of the curated catalog: the file, its categories, their apps
 * and the apps' variants. Most cases go through one helper that reads a record and writes it back
 * compactly, or gives the error message, so a table row is just an input and one expected text.
 * Other tests cover UTF-8 checking of raw bytes, very deep nesting, the pretty form and exact key
 * matching. The last two round-trip the catalog in the source tree and random ones through both
 * written forms.
 */
#include <records/CuratedJson.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace marl::records {
namespace {

struct Case {
    std::string_view name;
    std::string_view input;
    // The compact write-back of what was read, or the exact message.
    std::string_view expected;
};

// Picks which record reader and writer a table goes through.
enum class Reading {
    File,
    Category,
    App,
    Variant,
};

// Reads `input` as the chosen record and returns its compact write-back or the error message.
// Since one text stands for both, a case that should fail but is accepted shows up as JSON where a
// message was expected. `kind` tells the reader whether the bytes still need a UTF-8 check; the
// tables run by check() leave it at Text.
std::string outcome(Reading reading, std::string_view input, json::Input kind = json::Input::Text)
{
    // Generic over the record type, so that the four readers share one way of turning a result
    // into text. The writer appends to `out`, which has to outlive it.
    auto write = [](auto const& result, auto write_record) -> std::string {
        if (result.is_error())
            return result.error().message;
        std::string out;
        json::Writer writer(out);
        write_record(result.value(), writer);
        return out;
    };
    // A single record read as a whole document, like the file reader does.
    auto document = [&](auto read) {
        json::Reader reader(input, kind);
        auto result = read(reader);
        // A record reader stops after its own value, so only finish() notices text behind it: the
        // app array with twelve elements fails here, at its extra 1. An error from the record
        // itself is kept, as it came first.
        if (!result.is_error()) {
            auto end = reader.finish();
            // The end check has a different result type, so its error is moved into the type the
            // record reader returns.
            if (end.is_error())
                return decltype(result)(end.release_error());
        }
        return result;
    };
    // The file reader takes the whole input and checks the end itself; the other three take a
    // reader and need `document` for that.
    switch (reading) {
    case Reading::File:
        return write(curated_file_from_json(input, kind),
            [](CuratedFile const& r, json::Writer& w) { curated_file_to_json(r, w); });
    case Reading::Category:
        return write(document(curated_category_from_json),
            [](CuratedCategory const& r, json::Writer& w) { curated_category_to_json(r, w); });
    case Reading::App:
        return write(document(curated_app_from_json),
            [](CuratedApp const& r, json::Writer& w) { curated_app_to_json(r, w); });
    case Reading::Variant:
        return write(document(curated_variant_from_json),
            [](CuratedVariant const& r, json::Writer& w) { curated_variant_to_json(r, w); });
    }
    // Each enumerator returns above; this is reached only for a value outside the enum.
    return {};
}

// Runs a table as text input; the trace names the row that failed.
void check(Reading reading, std::span<Case const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(reading, c.input), c.expected);
    }
}

// What an app with only an id and a source is written as: absent texts become null, absent lists
// [] and an absent flag false. Several inputs below must come back as exactly this text, which
// shows that their other parts were optional or skipped.
constexpr std::string_view BARE_APP
    = R"({"id":"x","source":"winget","name":null,"description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false})";

// Covers the outermost record, and with it the rules for positions, which hold for the nested
// records too.
TEST(CuratedJson, FileDocument)
{
    Case const cases[] = {
        { "empty catalog", R"({"version":5,"categories":[]})", R"({"version":5,"categories":[]})" },
        { "whitespace around", " \t\r\n{\"version\":5,\"categories\":[]}\n ",
            R"({"version":5,"categories":[]})" },
        { "array form", "[5,[]]", R"({"version":5,"categories":[]})" },
        { "missing version", R"({"categories":[]})", "missing field `version` at line 1 column 17" },
        { "missing categories", R"({"version":5})", "missing field `categories` at line 1 column 13" },
        { "version -1", R"({"version":-1,"categories":[]})",
            "invalid value: integer `-1`, expected u32 at line 1 column 13" },
        { "version at the u32 limit", R"({"version":4294967295,"categories":[]})",
            R"({"version":4294967295,"categories":[]})" },
        { "version past the u32 limit", R"({"version":4294967296,"categories":[]})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 21" },
        { "version 1.5", R"({"version":1.5,"categories":[]})",
            "invalid type: floating point `1.5`, expected u32 at line 1 column 14" },
        { "version 5.0", R"({"version":5.0,"categories":[]})",
            "invalid type: floating point `5.0`, expected u32 at line 1 column 14" },
        { "version 5e0", R"({"version":5e0,"categories":[]})",
            "invalid type: floating point `5.0`, expected u32 at line 1 column 14" },
        { "version -0", R"({"version":-0,"categories":[]})",
            "invalid type: floating point `-0.0`, expected u32 at line 1 column 13" },
        { "version as a string", R"({"version":"5","categories":[]})",
            "invalid type: string \"5\", expected u32 at line 1 column 14" },
        { "version null", R"({"version":null,"categories":[]})",
            "invalid type: null, expected u32 at line 1 column 15" },
        { "version 05", R"({"version":05,"categories":[]})", "invalid number at line 1 column 13" },
        { "categories null", R"({"version":5,"categories":null})",
            "invalid type: null, expected a sequence at line 1 column 30" },
        { "not a record", "5", "invalid type: integer `5`, expected struct CuratedFile at line 1 column 1" },
        { "a string", R"("x")",
            "invalid type: string \"x\", expected struct CuratedFile at line 1 column 3" },
        { "byte-order mark", "\xef\xbb\xbf{\"version\":5,\"categories\":[]}",
            "expected value at line 1 column 1" },
        { "empty document", "", "EOF while parsing a value at line 1 column 0" },
        { "whitespace only", "  \n", "EOF while parsing a value at line 2 column 0" },
        { "trailing characters", R"({"version":5,"categories":[]} x)",
            "trailing characters at line 1 column 31" },
        { "unclosed", R"({"version":5,"categories":[])", "EOF while parsing an object at line 1 column 28" },
        { "no colon", R"({"version" 5})", "expected `:` at line 1 column 12" },
        { "no comma", R"({"version":5 "categories":[]})", "expected `,` or `}` at line 1 column 14" },
        { "trailing comma", R"({"version":5,"categories":[],})", "trailing comma at line 1 column 30" },
        { "duplicate categories", R"({"categories":[],"version":1,"categories":[]})",
            "duplicate field `categories` at line 1 column 41" },
        { "array form too short", "[5]",
            "invalid length 1, expected struct CuratedFile with 2 elements at line 1 column 3" },
        { "array form empty", "[]",
            "invalid length 0, expected struct CuratedFile with 2 elements at line 1 column 2" },
        { "array form too long", "[5,[],0]", "trailing characters at line 1 column 7" },
        { "array form trailing comma", "[5,[],]", "trailing comma at line 1 column 7" },
        { "CRLF line ends", "{\r\n\"version\":5,\r\n\"categories\":[],\r\n\"x\" 1}",
            "expected `:` at line 4 column 5" },
        { "two-byte character before the fault", "{\"\xc3\xa9\":1,\"version\":x}",
            "expected value at line 1 column 19" },
        { "raw line feed in a key", "{\"a\nb\":1}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "deep inner fault",
            R"({"version":1,"categories":[{"id":"b","title":"B","apps":[{"id":"x","source":"winget","alternates":[{"source":"scoop"}]}]}]})",
            "missing field `id` at line 1 column 117" },
    };
    check(Reading::File, cases);
}

// Covers the record with optional members. Absent and null are different things here: null is fine
// for an optional text, but tags, alternates and custom may only be left out.
TEST(CuratedJson, AppRecord)
{
    Case const cases[] = {
        { "bare app", R"({"id":"x","source":"winget"})", BARE_APP },
        { "missing id", R"({"source":"winget"})", "missing field `id` at line 1 column 19" },
        { "missing source", R"({"id":"x"})", "missing field `source` at line 1 column 10" },
        { "empty object", "{}", "missing field `id` at line 1 column 2" },
        { "tags null", R"({"id":"x","source":"winget","tags":null})",
            "invalid type: null, expected a sequence at line 1 column 39" },
        { "custom null", R"({"id":"x","source":"winget","custom":null})",
            "invalid type: null, expected a boolean at line 1 column 41" },
        { "alternates a map", R"({"id":"x","source":"winget","alternates":{}})",
            "invalid type: map, expected a sequence at line 1 column 41" },
        { "the column before the brace, after a blank", R"({"id":"x","source":"winget","alternates": {}})",
            "invalid type: map, expected a sequence at line 1 column 42" },
        { "a tag not a string", R"({"id":"x","source":"winget","tags":["a",1]})",
            "invalid type: integer `1`, expected a string at line 1 column 41" },
        { "id null", R"({"id":null,"source":"winget"})",
            "invalid type: null, expected a string at line 1 column 10" },
        { "name an array", R"({"id":"x","name":[1]})",
            "invalid type: sequence, expected a string at line 1 column 17" },
        { "duplicate id", R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14" },
        { "duplicate name after null", R"({"name":null,"id":"x","name":"N"})",
            "duplicate field `name` at line 1 column 28" },
        { "an escaped key is the same key", R"({"id":"a","\u0069d":"b"})",
            "duplicate field `id` at line 1 column 19" },
        { "empty name stays present", R"({"id":"x","source":"winget","name":""})",
            R"({"id":"x","source":"winget","name":"","description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false})" },
        { "unknown keys skipped",
            R"({"ID":1,"release_notes":"r","a":[1,{"b":null}],"id":"x","a":2,"source":"winget"})", BARE_APP },
        { "all fields",
            R"({"custom":true,"releaseNotes":"r","donate":"d","tags":["t1","t2"],"alternates":[{"source":"scoop","id":"s"},["choco","c"]],"icon":"i","homepage":"h","description":"d","name":"n","source":"msstore","id":"x"})",
            R"({"id":"x","source":"msstore","name":"n","description":"d","homepage":"h","icon":"i","alternates":[{"source":"scoop","id":"s"},{"source":"choco","id":"c"}],"tags":["t1","t2"],"donate":"d","releaseNotes":"r","custom":true})" },
        { "array of two", R"(["x","winget"])", BARE_APP },
        { "array of one", R"(["x"])",
            "invalid length 1, expected struct CuratedApp with 11 elements at line 1 column 5" },
        { "array with null optional texts", R"(["x","winget",null,null,null,null,[],[],null,null,false])",
            BARE_APP },
        { "array with null tags", R"(["x","winget",null,null,null,null,[],null])",
            "invalid type: null, expected a sequence at line 1 column 41" },
        { "array of twelve", R"(["x","winget",null,null,null,null,[],[],null,null,false,1])",
            "trailing characters at line 1 column 57" },
        { "unknown source", R"({"id":"x","source":"Winget"})",
            "unknown variant `Winget`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local` at "
            "line 1 column 27" },
        { "source in the map form", R"({"id":"x","source":{"scoop":null}})",
            R"({"id":"x","source":"scoop","name":null,"description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false})" },
    };
    check(Reading::App, cases);
}

// Unlike the app, these two records have no optional members: each one is required in both the
// object and the array form.
TEST(CuratedJson, CategoryAndVariantRecords)
{
    // When several fields could be missing, the first in the record's own order is named, whatever
    // the order of the input. An array of two is too short even though the missing third element
    // is a list.
    Case const categories[] = {
        { "object", R"({"id":"b","title":"B","apps":[]})", R"({"id":"b","title":"B","apps":[]})" },
        { "missing title", R"({"id":"b","apps":[]})", "missing field `title` at line 1 column 20" },
        { "missing apps", R"({"title":"B","id":"b"})", "missing field `apps` at line 1 column 22" },
        { "apps absent is not a default", R"(["browsers","Browsers"])",
            "invalid length 2, expected struct CuratedCategory with 3 elements at line 1 column 23" },
        { "not a record", "true",
            "invalid type: boolean `true`, expected struct CuratedCategory at line 1 column 4" },
    };
    check(Reading::Category, categories);
    // Members are written in the record's order, source before id, also when the input had them
    // the other way round.
    Case const variants[] = {
        { "array form", R"(["scoop","firefox"])", R"({"source":"scoop","id":"firefox"})" },
        { "object form, source first written", R"({"id":"firefox","source":"scoop"})",
            R"({"source":"scoop","id":"firefox"})" },
        { "missing source first", "{}", "missing field `source` at line 1 column 2" },
        { "missing id", R"({"source":"scoop"})", "missing field `id` at line 1 column 18" },
        { "array of one", R"(["scoop"])",
            "invalid length 1, expected struct CuratedVariant with 2 elements at line 1 column 9" },
        { "null", "null", "invalid type: null, expected struct CuratedVariant at line 1 column 4" },
    };
    check(Reading::Variant, variants);
}

// Uses the app reader, with the faults placed under the unknown key "a". Skipping a value must
// still check its syntax, or a broken file would be accepted depending on which keys are known.
TEST(CuratedJson, SkippedValuesMustBeWellFormed)
{
    // Skipped numbers are not converted, so 1e400 passes although it is too large for a double.
    // Most inputs lack an id as well; the expected message is still the syntax fault, because
    // missing fields are looked for only at the closing brace. The lone surrogate is reported at
    // column 27, the quote standing where the second escape of the pair should begin.
    Case const cases[] = {
        { "numbers are checked for syntax only", R"({"a":1e400,"id":"x","source":"winget"})", BARE_APP },
        { "missing comma in array", R"({"id":"x","source":"winget","a":[1 2]})",
            "expected `,` or `]` at line 1 column 36" },
        { "missing colon", R"({"a":{"b" 1}})", "expected `:` at line 1 column 11" },
        { "missing comma in object", R"({"a":{"b":1 "c":2}})", "expected `,` or `}` at line 1 column 13" },
        { "trailing comma in array", R"({"a":[1,]})", "trailing comma at line 1 column 9" },
        { "trailing comma in object", R"({"a":{"b":1,}})", "trailing comma at line 1 column 13" },
        { "bad escape", R"({"a":"\x"})", "invalid escape at line 1 column 8" },
        { "lone surrogate deep inside", R"({"a":[{"b":[1,{"c":"\ud800"}]}]})",
            "unexpected end of hex escape at line 1 column 27" },
        { "key not a string", R"({"a":{1:2}})", "key must be a string at line 1 column 7" },
        { "misspelt literal", R"({"a":[tru]})", "expected ident at line 1 column 10" },
        { "lone minus", R"({"a":-})", "invalid number at line 1 column 7" },
        { "end inside an object", R"({"a":{)", "EOF while parsing an object at line 1 column 6" },
        { "end after a key", R"({"a":{"b":)", "EOF while parsing a value at line 1 column 10" },
        { "end inside an array", R"({"a":[)", "EOF while parsing a list at line 1 column 6" },
        { "end after a comma", R"({"a":[1,)", "EOF while parsing a value at line 1 column 8" },
    };
    check(Reading::App, cases);
}

// Text input is taken as valid UTF-8 already, while byte input has each string checked, keys and
// skipped values included.
TEST(CuratedJson, ByteInputChecksUtf8OfEveryString)
{
    // Like Case, with the input kind added, so these rows call outcome() directly instead of
    // check().
    struct ByteCase {
        std::string_view name;
        std::string_view input;
        json::Input kind;
        std::string_view expected;
    };
    ByteCase const cases[] = {
        { "invalid value in bytes", "{\"id\":\"\xff\",\"source\":\"winget\"}", json::Input::Bytes,
            "invalid unicode code point at line 1 column 9" },
        { "invalid key in bytes", "{\"id\":\"x\",\"\xc3\":1}", json::Input::Bytes,
            "invalid unicode code point at line 1 column 13" },
        // A bad byte in an unknown member fails too: a stored file must read back whole.
        { "skipped value checked as well", "{\"note\":[\"\xff\"],\"id\":\"x\",\"source\":\"winget\"}",
            json::Input::Bytes, "invalid unicode code point at line 1 column 12" },
        { "overlong form rejected", "{\"id\":\"\xc0\xaf\",\"source\":\"winget\"}", json::Input::Bytes,
            "invalid unicode code point at line 1 column 10" },
        { "surrogate code point in raw bytes rejected", "{\"id\":\"\xed\xa0\x80\",\"source\":\"winget\"}",
            json::Input::Bytes, "invalid unicode code point at line 1 column 11" },
        { "valid multi-byte text accepted", "{\"id\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"source\":\"winget\"}",
            json::Input::Bytes,
            "{\"id\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"source\":\"winget\",\"name\":null,\"description\":null,"
            "\"homepage\":null,\"icon\":null,\"alternates\":[],\"tags\":[],\"donate\":null,\"releaseNotes\":"
            "null,\"custom\":false}" },
        { "escapes decoded", R"({"id":"\u00e9\ud83d\ude00","source":"winget"})", json::Input::Bytes,
            "{\"id\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"source\":\"winget\",\"name\":null,\"description\":null,"
            "\"homepage\":null,\"icon\":null,\"alternates\":[],\"tags\":[],\"donate\":null,\"releaseNotes\":"
            "null,\"custom\":false}" },
        { "the same byte in text input is not looked at", "{\"id\":\"\xff\",\"source\":\"winget\"}",
            json::Input::Text,
            "{\"id\":\"\xff\",\"source\":\"winget\",\"name\":null,\"description\":null,\"homepage\":null,"
            "\"icon\":null,\"alternates\":[],\"tags\":[],\"donate\":null,\"releaseNotes\":null,\"custom\":"
            "false}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(Reading::App, c.input, c.kind), c.expected);
    }

    // The bad byte stands at column 35, inside a category's id, and its closing quote at 36.
    std::string const download
        = "{\"version\":1,\"categories\":[{\"id\":\"\xff\",\"title\":\"T\",\"apps\":[]}]}";
    std::vector<std::uint8_t> const bytes(download.begin(), download.end());
    // The overload for a byte vector has to check UTF-8 without being told the input kind.
    auto const result = curated_file_from_json(bytes);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message, "invalid unicode code point at line 1 column 36");
}

TEST(CuratedJson, SkipsHostileNestingUnderUnknownKeys)
{
    // A million open brackets must neither overflow the stack nor be accepted.
    std::string hostile = R"({"id":"x","source":"winget","junk":)";
    // A skipper that called itself once per bracket would need a million stack frames here, so
    // depth must not cost stack.
    hostile.append(1'000'000, '[');
    auto const unclosed = outcome(Reading::App, hostile);
    // The text is a single line, so the column of its end is its length: 35 bytes before the
    // brackets and a million of them, 1000035.
    EXPECT_EQ(unclosed, "EOF while parsing a list at line 1 column " + std::to_string(hostile.size()));

    // Closed properly, the same nesting is valid JSON: it is skipped as one value and leaves no
    // trace in the record.
    hostile.append(1'000'000, ']');
    hostile.push_back('}');
    EXPECT_EQ(outcome(Reading::App, hostile), BARE_APP);
}

// Pins the layout itself, which comparing records after a round trip would not notice.
TEST(CuratedJson, PrettyFormByteForByte)
{
    CuratedFile file;
    file.version = 5;
    CuratedApp app;
    app.id = "Mozilla.Firefox";
    app.source = Source::Winget;
    app.name = "Firefox";
    // One entry in this list and none in `tags` show both layouts: a filled list is spread over
    // lines, an empty one stays [].
    app.alternates.push_back(CuratedVariant { Source::Scoop, "firefox" });
    file.categories.push_back(CuratedCategory { "browsers", "Browsers", { app } });

    // Each blank and line break in this raw string is compared, so it must not be reindented with
    // the code around it. It indents by two blanks a level and ends at the last brace, without a
    // line feed.
    constexpr std::string_view expected = R"({
  "version": 5,
  "categories": [
    {
      "id": "browsers",
      "title": "Browsers",
      "apps": [
        {
          "id": "Mozilla.Firefox",
          "source": "winget",
          "name": "Firefox",
          "description": null,
          "homepage": null,
          "icon": null,
          "alternates": [
            {
              "source": "scoop",
              "id": "firefox"
            }
          ],
          "tags": [],
          "donate": null,
          "releaseNotes": null,
          "custom": false
        }
      ]
    }
  ]
})";
    auto const pretty = curated_file_to_json(file, json::Form::Pretty);
    EXPECT_EQ(pretty, expected);
    EXPECT_EQ(MUST(curated_file_from_json(pretty)), file);
    // Without a form argument the writer gives the compact form.
    EXPECT_EQ(curated_file_to_json(file),
        R"({"version":5,"categories":[{"id":"browsers","title":"Browsers","apps":[{"id":"Mozilla.Firefox","source":"winget","name":"Firefox","description":null,"homepage":null,"icon":null,"alternates":[{"source":"scoop","id":"firefox"}],"tags":[],"donate":null,"releaseNotes":null,"custom":false}]}]})");
}

// Keys are matched by case and spelling; anything else, the empty key included, is Unknown and so
// gets skipped by the reader instead of being refused.
TEST(CuratedJson, KeyFieldMatchingIsExact)
{
    EXPECT_EQ(curated_app_key_field("id"), CuratedAppField::Id);
    EXPECT_EQ(curated_app_key_field("releaseNotes"), CuratedAppField::ReleaseNotes);
    EXPECT_EQ(curated_app_key_field("custom"), CuratedAppField::Custom);
    EXPECT_EQ(curated_app_key_field("ID"), CuratedAppField::Unknown);
    EXPECT_EQ(curated_app_key_field("release_notes"), CuratedAppField::Unknown);
    EXPECT_EQ(curated_app_key_field(""), CuratedAppField::Unknown);
}

TEST(CuratedJson, BuiltInCatalogReadsAndRoundTrips)
{
    // MARL_SOURCE_ROOT has to be a string literal, as it is joined with the path at compile time.
    // Binary mode keeps line ends as they are in the file.
    std::ifstream in(MARL_SOURCE_ROOT "/curated.json", std::ios::binary);
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Read as bytes, so the UTF-8 of the shipped strings is checked too.
    auto const file = curated_file_from_json(text, json::Input::Bytes);
    ASSERT_FALSE(file.is_error()) << file.error().message;
    for (auto form : { json::Form::Compact, json::Form::Pretty })
        EXPECT_EQ(MUST(curated_file_from_json(curated_file_to_json(file.value(), form))), file.value());
}

// Random catalogs, written in both forms and read back, must come back equal.
TEST(CuratedJson, RoundTripsRandomCatalogs)
{
    // A fixed seed gives the same catalogs in each run, so a failing round can be repeated. A new
    // draw anywhere below changes all the catalogs after it.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1, so n must not be 0. The remainder is used rather than a standard
    // distribution, whose numbers may differ between library implementations.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto text = [&] {
        // Picked for what a writer can get wrong: quotes, backslashes, control characters, DEL,
        // and characters of two and four bytes. Whole characters are joined, so the text stays
        // valid UTF-8, which the byte input below requires.
        static constexpr std::string_view pieces[] = { "a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01",
            "\x1f", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xce\xa3", "" };
        std::string out;
        // Joins up to five pieces; the result may well be empty.
        for (int i = pick(6); i > 0; --i)
            out.append(pieces[pick(std::size(pieces))]);
        return out;
    };
    // About a third are absent. A present text may still be empty, so the round trip also proves
    // that "" and null stay apart.
    auto optional_text = [&]() -> std::optional<std::string> {
        if (pick(3) == 0)
            return std::nullopt;
        return text();
    };
    // The 5 is the number of sources drawn from; a source added to the end of ALL_SOURCES would
    // not be drawn until it is raised.
    auto source = [&] { return ALL_SOURCES[static_cast<std::size_t>(pick(5))]; };

    for (int round = 0; round < 200; ++round) {
        CuratedFile file;
        // The generator yields full 32-bit numbers, so versions cover the whole u32 range.
        file.version = static_cast<std::uint32_t>(random());
        // Up to three categories with up to three apps each, so empty catalogs and empty
        // categories come up as well.
        for (int c = pick(4); c > 0; --c) {
            CuratedCategory category { text(), text(), {} };
            for (int a = pick(4); a > 0; --a) {
                CuratedApp app;
                app.id = text();
                app.source = source();
                app.name = optional_text();
                app.description = optional_text();
                app.homepage = optional_text();
                app.icon = optional_text();
                for (int v = pick(3); v > 0; --v)
                    app.alternates.push_back(CuratedVariant { source(), text() });
                for (int t = pick(3); t > 0; --t)
                    app.tags.push_back(text());
                app.donate = optional_text();
                app.release_notes = optional_text();
                app.custom = pick(2) == 1;
                category.apps.push_back(std::move(app));
            }
            file.categories.push_back(std::move(category));
        }
        for (auto form : { json::Form::Compact, json::Form::Pretty }) {
            auto const written = curated_file_to_json(file, form);
            auto const back = curated_file_from_json(written, json::Input::Bytes);
            // Stops at the first catalog that cannot be read, since there is no value to compare,
            // and prints the JSON that caused it.
            ASSERT_FALSE(back.is_error()) << back.error().message << "\n" << written;
            EXPECT_EQ(back.value(), file) << written;
        }
    }
}

}
}
