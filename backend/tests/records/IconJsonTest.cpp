/*
 * Pins how icon records are read from JSON and written to it. Each reading check parses a text
 * with json::parse_value, turns the value into one IconItem or a list of them, and flattens the
 * result to a line of text or to the error message, so one string comparison covers success and
 * failure alike. The writers are compared by their whole text, so key order and spacing count as
 * well as the values.
 */
#include <records/IconJson.h>

#include <records/Values.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

// An absent optional shows as "-" but a present empty string as nothing, which keeps the two
// apart: homepage "" with game name "G" gives "scoop|x||G".
std::string describe_item(IconItem const& item)
{
    return fmt::format("{}|{}|{}|{}", source_name(item.source), item.id, item.homepage.value_or("-"),
        item.game_name.value_or("-"));
}

std::string item_outcome(std::string_view value)
{
    // The input has to be well-formed JSON: only an error of icon_item_from_value becomes text
    // here.
    auto item = icon_item_from_value(MUST(json::parse_value(value)));
    return item.is_error() ? item.error().message : describe_item(item.value());
}

TEST(IconJson, ItemFromValue)
{
    struct Case {
        std::string_view name;
        std::string_view value;
        std::string_view expected;
    };
    // Rows with two faults fix which one is told. In {"source":7,"id":9} it is the 9, because id
    // sorts before source, whatever the order in the text. A wrong value goes before a missing
    // field, and in {} source is missed before id. The array form needs exactly four elements,
    // with null for an absent optional.
    Case const cases[] = {
        { "object with nulls",
            R"({"source":"winget","id":"Mozilla.Firefox","homepage":null,"gameName":null})",
            "winget|Mozilla.Firefox|-|-" },
        { "object without optionals", R"({"source":"winget","id":"Mozilla.Firefox"})",
            "winget|Mozilla.Firefox|-|-" },
        { "all fields", R"({"gameName":"G","homepage":"","id":"x","source":"scoop","extra":[1]})",
            "scoop|x||G" },
        { "missing source", R"({"id":"x"})", "missing field `source`" },
        { "missing id", R"({"source":"scoop"})", "missing field `id`" },
        { "empty", "{}", "missing field `source`" },
        { "id null", R"({"source":"winget","id":null})", "invalid type: null, expected a string" },
        { "homepage a number", R"({"source":"winget","id":"x","homepage":5})",
            "invalid type: integer `5`, expected a string" },
        { "source null", R"({"source":null,"id":"x"})", "invalid type: null, expected string or map" },
        { "unknown source", R"({"source":"Winget","id":"x"})",
            "unknown variant `Winget`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local`" },
        { "source map form", R"({"source":{"scoop":null},"id":"x"})", "scoop|x|-|-" },
        { "first key in byte order reported", R"({"source":7,"id":9})",
            "invalid type: integer `9`, expected a string" },
        { "a value fault before the missing field", R"({"id":"x","homepage":7})",
            "invalid type: integer `7`, expected a string" },
        { "keys differing in case ignored", R"({"Source":"winget","id":"x","gamename":1})",
            "missing field `source`" },
        { "array form", R"(["winget","x",null,null])", "winget|x|-|-" },
        { "array form of two", R"(["winget","x"])",
            "invalid length 2, expected struct IconItem with 4 elements" },
        { "array form of five", R"(["winget","x",null,null,1])",
            "invalid length 5, expected fewer elements in array" },
        { "array form element faults come first", "[7]",
            "invalid type: integer `7`, expected string or map" },
        { "not a record", "5", "invalid type: integer `5`, expected struct IconItem" },
        { "string", R"("x")", "invalid type: string \"x\", expected struct IconItem" },
    };
    for (auto const& c : cases) {
        // All rows share one expectation, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item_outcome(c.value), c.expected);
    }
}

TEST(IconJson, ItemList)
{
    // One bad element fails the whole list: in the last check the good item before the 5 leaves
    // nothing in the answer.
    auto outcome = [](std::string_view value) -> std::string {
        auto items = from_value<std::vector<IconItem>>(MUST(json::parse_value(value)));
        if (items.is_error())
            return items.error().message;
        std::string out;
        for (auto const& item : items.value())
            out += describe_item(item) + ";";
        return out;
    };
    EXPECT_EQ(outcome("[]"), "");
    // Object and array forms may stand side by side in one list.
    EXPECT_EQ(
        outcome(R"([{"source":"winget","id":"a"},["choco","b","h",null]])"), "winget|a|-|-;choco|b|h|-;");
    EXPECT_EQ(outcome("{}"), "invalid type: map, expected a sequence");
    EXPECT_EQ(outcome("null"), "invalid type: null, expected a sequence");
    EXPECT_EQ(outcome(R"([{"source":"winget","id":"x"},5])"),
        "invalid type: integer `5`, expected struct IconItem");
}

TEST(IconJson, Writers)
{
    // Two different counts, so that swapped arguments would show.
    EXPECT_EQ(encode_refetch_result(12, 3), R"({"fetched":12,"failed":3})");
    EXPECT_EQ(encode_refetch_result(RefetchResult {}), R"({"fetched":0,"failed":0})");
    EXPECT_EQ(icon_progress_to_json(IconProgress { 0, 15 }), R"({"current":0,"total":15})");
    EXPECT_EQ(icon_progress_to_json(IconProgress { 15, 15 }), R"({"current":15,"total":15})");
    EXPECT_EQ(icon_progress_to_json(IconProgress { 0, 0 }), R"({"current":0,"total":0})");
    // The total is 2^64 - 1 and the current count is above 32 bits. Narrowing either, or passing
    // the total through a double, would change the digits.
    EXPECT_EQ(icon_progress_to_json(IconProgress { 5000000000ull, 18446744073709551615ull }),
        R"({"current":5000000000,"total":18446744073709551615})");
}

}
}
