/*
 * Checks how curated catalog records are read from parsed JSON values and written back as compact
 * JSON. The helpers parse text, run a reader and reduce the result to one string: the written
 * record on success, the reader's message on failure. A table row can therefore state either
 * result in the same column. The file and app tests loop over such rows, while the variant test
 * calls its reader directly. Since a success is judged by its write-back, the expected JSON also
 * shows the defaults filled in for omitted members.
 */
#include <records/CuratedJson.h>

#include <records/Values.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

// Reads the member `file` of an arguments object given as text with the reader save_curated's
// argument is read by; answers the compact write-back or the reader's error text.
std::string save_curated_outcome(std::string_view arguments_text)
{
    // Malformed JSON in a row is a mistake in the test data, so it stops at MUST and is never
    // returned as an outcome. The lookup below is dereferenced unchecked, so each row's object
    // must contain a `file` member, even if its value is null.
    auto const arguments = MUST(json::parse_value(arguments_text));
    auto file = from_value<CuratedFile>(*arguments.find("file"));
    if (file.is_error())
        return file.error().message;
    return curated_file_to_json(file.value());
}

std::string app_outcome(std::string_view value_text)
{
    auto app = curated_app_from_value(MUST(json::parse_value(value_text)));
    if (app.is_error())
        return app.error().message;
    std::string out;
    curated_app_to_json(app.value(), json::Form::Compact, out);
    return out;
}

// Records may also come as arrays, matched by position. A file needs both elements and a category
// all three, so `[5]` and `["dev","Developer Tools"]` fail on length. Variant arrays put the
// source first, `["scoop","7zip"]`, while app arrays start with the id, `["x","winget"]`; swapping
// the two in a row changes its meaning.
TEST(CuratedValue, FileRecord)
{
    struct Case {
        std::string_view name;
        std::string_view arguments;
        std::string expected;
    };
    // Which error wins depends on order. Members are visited in key order, so with both values bad
    // `categories` is reported before `version`, though the text has them the other way round.
    // Missing fields are reported only after the present values have been read, and `version`
    // comes first when both are absent. For `version`, 4294967295 is the largest value accepted;
    // 4294967296 and -1 are integers out of range, hence "invalid value", while "5" and 5.0 are
    // the wrong kind, hence "invalid type".
    Case const cases[] = {
        { "unknown member ignored", R"({"file":{"version":5,"categories":[],"note":1}})",
            R"({"version":5,"categories":[]})" },
        { "file null", R"({"file":null})", "invalid type: null, expected struct CuratedFile" },
        { "missing categories", R"({"file":{"version":5}})", "missing field `categories`" },
        { "missing version", R"({"file":{}})", "missing field `version`" },
        { "members in key order: categories first", R"({"file":{"version":"5","categories":7}})",
            "invalid type: integer `7`, expected a sequence" },
        { "then version", R"({"file":{"version":"5","categories":[]}})",
            "invalid type: string \"5\", expected u32" },
        { "a value fault before a missing field", R"({"file":{"categories":[{"id":1}]}})",
            "invalid type: integer `1`, expected a string" },
        { "version -1", R"({"file":{"version":-1,"categories":[]}})",
            "invalid value: integer `-1`, expected u32" },
        { "version past u32", R"({"file":{"version":4294967296,"categories":[]}})",
            "invalid value: integer `4294967296`, expected u32" },
        { "version 5.0", R"({"file":{"version":5.0,"categories":[]}})",
            "invalid type: floating point `5.0`, expected u32" },
        { "version at u32 limit", R"({"file":{"version":4294967295,"categories":[]}})",
            R"({"version":4294967295,"categories":[]})" },
        { "array form", R"({"file":[5,[]]})", R"({"version":5,"categories":[]})" },
        { "array form too short", R"({"file":[5]})",
            "invalid length 1, expected struct CuratedFile with 2 elements" },
        { "array form too long", R"({"file":[5,[],0]})",
            "invalid length 3, expected fewer elements in array" },
        { "a category element not a record", R"({"file":[5,[7]]})",
            "invalid type: integer `7`, expected struct CuratedCategory" },
        { "category array too short", R"({"file":[5,[["dev","Developer Tools"]]]})",
            "invalid length 2, expected struct CuratedCategory with 3 elements" },
        { "nested variant array form",
            R"({"file":[5,[["dev","Dev",[["x","winget",null,null,null,null,[["scoop","7zip"]]]]]]]})",
            R"({"version":5,"categories":[{"id":"dev","title":"Dev","apps":[{"id":"x","source":"winget","name":null,"description":null,"homepage":null,"icon":null,"alternates":[{"source":"scoop","id":"7zip"}],"tags":[],"donate":null,"releaseNotes":null,"custom":false}]}]})" },
        { "a failing tag fails the whole catalog",
            R"({"file":[5,[["d","D",[{"id":"x","source":"winget","tags":["a",1]}]]]]})",
            "invalid type: integer `1`, expected a string" },
        { "a bad source", R"({"file":[5,[["d","D",[["x",3]]]]]})",
            "invalid type: integer `3`, expected string or map" },
    };
    for (auto const& c : cases) {
        // Adds the row's name to a failure message, since the rows share one EXPECT_EQ line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_curated_outcome(c.arguments), c.expected);
    }
}

TEST(CuratedValue, AppRecord)
{
    // The full write-back of an app given only its id and source. Rows that supply nothing else of
    // effect share it, so a new app member or a changed default has to be reflected here.
    constexpr std::string_view bare
        = R"({"id":"x","source":"winget","name":null,"description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false})";
    struct Case {
        std::string_view name;
        std::string_view value;
        std::string_view expected;
    };
    // Only id and source are required: an array of two is accepted and the rest defaulted, yet the
    // message for an array of one names the full 11. Null counts as absent for an optional text
    // such as `name`, but `tags` and `custom` may only be left out, not set to null. A repeated
    // key keeps its last value, so name "A" then "B" gives "B".
    Case const cases[] = {
        { "array of two", R"(["x","winget"])", bare },
        { "array of one", R"(["x"])", "invalid length 1, expected struct CuratedApp with 11 elements" },
        { "array of twelve", R"(["x","winget",null,null,null,null,[],[],null,null,false,1])",
            "invalid length 12, expected fewer elements in array" },
        { "tags null", R"({"id":"x","source":"winget","tags":null})",
            "invalid type: null, expected a sequence" },
        { "custom null", R"({"id":"x","source":"winget","custom":null})",
            "invalid type: null, expected a boolean" },
        { "name null is absent", R"({"id":"x","source":"winget","name":null})", bare },
        { "a repeated name keeps the later one", R"({"id":"x","source":"winget","name":"A","name":"B"})",
            R"({"id":"x","source":"winget","name":"B","description":null,"homepage":null,"icon":null,"alternates":[],"tags":[],"donate":null,"releaseNotes":null,"custom":false})" },
        { "keys differing in case are ignored", R"({"ID":"y","id":"x","Source":1,"source":"winget"})", bare },
        { "missing id before source", R"({"name":"n"})", "missing field `id`" },
        { "not a record", "\"x\"", "invalid type: string \"x\", expected struct CuratedApp" },
        { "float found", "1.5", "invalid type: floating point `1.5`, expected struct CuratedApp" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app_outcome(c.value), c.expected);
    }
}

TEST(CuratedValue, VariantRecord)
{
    auto const variant = MUST(curated_variant_from_value(MUST(json::parse_value(R"(["scoop","7zip"])"))));
    EXPECT_EQ(variant, (CuratedVariant { Source::Scoop, "7zip" }));
    // The id is present here, so the message can only concern the source, which has no default in
    // a variant.
    auto const missing = curated_variant_from_value(MUST(json::parse_value(R"({"id":"7zip"})")));
    // Must stop the test on success, because the next line reads the error.
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message, "missing field `source`");
}

}
}
