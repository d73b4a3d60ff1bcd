/*
 * Checks the two ways a Source is read from JSON: straight from text through a json::Reader, and
 * from a value that is already parsed. Both take a plain name or a map with that name as its
 * single key and null as its value. Their errors differ, since the text reader adds line and
 * column while the value reader tells only what it found and expected. Lists are read through the
 * value path.
 */
#include <records/SourceJson.h>

#include <core/Text.h>
#include <records/Values.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

constexpr std::string_view EXPECTED_ONE_OF = "expected one of `winget`, `scoop`, `choco`, `msstore`, `local`";

// Reads a source and writes it back, so a success shows the written form: {"msstore": null} comes
// out as "msstore" in quotes, never as a map.
std::string text_outcome(std::string_view input)
{
    json::Reader reader(input);
    auto source = source_from_json(reader);
    if (source.is_error())
        return source.error().message;
    std::string out;
    json::Writer writer(out);
    source_to_json(source.value(), writer);
    return out;
}

// A success is the bare name without quotes, as no writer takes part.
std::string value_outcome(std::string_view input)
{
    auto source = source_from_value(MUST(json::parse_value(input)));
    if (source.is_error())
        return source.error().message;
    return std::string(source_name(source.value()));
}

TEST(SourceJson, NamesReadAndWriteBack)
{
    // Counts along the list, which ties the enumerators to the values 0 to 4 in this order.
    // Reordering them fails here.
    std::uint8_t number = 0;
    for (auto name : { "winget", "scoop", "choco", "msstore", "local" }) {
        SCOPED_TRACE(name);
        auto const source = MUST(parse_source_name(name));
        EXPECT_EQ(static_cast<std::uint8_t>(source), number++);
        EXPECT_EQ(text_outcome(fmt::format("\"{}\"", name)), fmt::format("\"{}\"", name));
    }
    // Names have to match byte for byte: case is not folded and blanks are not trimmed.
    for (auto name : { "Winget", "WINGET", " winget", "winget ", "" }) {
        SCOPED_TRACE(name);
        auto const source = parse_source_name(name);
        ASSERT_TRUE(source.is_error());
        EXPECT_EQ(source.error().message, fmt::format("unknown variant `{}`, {}", name, EXPECTED_ONE_OF));
    }
    // A huge name is quoted cut short, in the same shape.
    auto const huge = parse_source_name(std::string(1'000'000, 'w'));
    ASSERT_TRUE(huge.is_error());
    // Of the million letters only the first MAX_QUOTED_CHARACTERS are quoted, then an ellipsis,
    // which keeps the message short whatever the input.
    EXPECT_EQ(huge.error().message,
        fmt::format(
            "unknown variant `{}\u2026`, {}", std::string(MAX_QUOTED_CHARACTERS, 'w'), EXPECTED_ONE_OF));
}

TEST(SourceJson, TextReader)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string expected;
    };
    // The column is the 1-based place of the character at which reading stopped. In {"msstore": 1}
    // the 1 is the 13th character; for "Scoop" the name is judged at its closing quote, the 7th.
    // With nul} the fault is the brace at 16, where the second l should stand. When the input ends
    // early, the column is that of its last character: {"winget" has 9.
    Case const cases[] = {
        { "escaped name", R"("\u0077inget")", R"("winget")" },
        { "map form", R"({"msstore": null})", R"("msstore")" },
        { "map form with whitespace", " { \"local\" :\tnull } ", R"("local")" },
        { "unknown name", R"("Scoop")",
            fmt::format("unknown variant `Scoop`, {} at line 1 column 7", EXPECTED_ONE_OF) },
        { "unknown key in map form", R"({"nuget":null})",
            fmt::format("unknown variant `nuget`, {} at line 1 column 8", EXPECTED_ONE_OF) },
        { "map value not null", R"({"msstore": 1})",
            "invalid type: integer `1`, expected unit at line 1 column 13" },
        { "map value misspelt null", R"({"msstore": nul})", "expected ident at line 1 column 16" },
        { "empty map", "{}", "expected value at line 1 column 2" },
        { "two members", R"({"winget":null,"scoop":null})", "expected value at line 1 column 15" },
        { "key not a string", "{1:null}", "key must be a string at line 1 column 2" },
        { "no colon", R"({"winget" null})", "expected `:` at line 1 column 11" },
        { "end before the colon", R"({"winget")", "EOF while parsing an object at line 1 column 9" },
        { "end where null stands", R"({"winget":)", "EOF while parsing a value at line 1 column 10" },
        { "end before the brace", R"({"winget":null)", "EOF while parsing an object at line 1 column 14" },
        { "a number", "3", "expected value at line 1 column 1" },
        { "null", "null", "expected value at line 1 column 1" },
        { "an array", R"(["winget"])", "expected value at line 1 column 1" },
        { "nothing", "  ", "EOF while parsing a value at line 1 column 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_outcome(c.input), c.expected);
    }
}

TEST(SourceJson, ValueReader)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string expected;
    };
    // The value is parsed as a whole before it is judged, so there is no position to tell. An
    // empty map and one with two members share a message here, while the text reader stops at the
    // brace or the comma.
    Case const cases[] = {
        { "name", R"("choco")", "choco" },
        { "map form", R"({"msstore":null})", "msstore" },
        { "unknown", R"("Winget")", fmt::format("unknown variant `Winget`, {}", EXPECTED_ONE_OF) },
        { "map value not null", R"({"msstore":1})", "invalid type: integer `1`, expected unit" },
        { "empty map", "{}", "invalid value: map, expected map with a single key" },
        { "two members", R"({"scoop":null,"winget":null})",
            "invalid value: map, expected map with a single key" },
        { "a number", "3", "invalid type: integer `3`, expected string or map" },
        { "null", "null", "invalid type: null, expected string or map" },
        { "a flag", "true", "invalid type: boolean `true`, expected string or map" },
        { "an array", R"(["winget"])", "invalid type: sequence, expected string or map" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_outcome(c.input), c.expected);
    }
}

TEST(SourceJson, ListFromValue)
{
    // Each name ends with a semicolon, so duplicates stay visible: the list keeps both wingets.
    // One unknown name fails the whole list, and a bare name is not taken as a list of one.
    auto sources = [](std::string_view value) -> std::string {
        auto result = from_value<std::vector<Source>>(MUST(json::parse_value(value)));
        if (result.is_error())
            return result.error().message;
        std::string names;
        for (auto s : result.value())
            names += fmt::format("{};", source_name(s));
        return names;
    };
    EXPECT_EQ(sources(R"(["winget","winget",{"local":null}])"), "winget;winget;local;");
    EXPECT_EQ(sources("[]"), "");
    EXPECT_EQ(sources(R"(["winget","nuget"])"), fmt::format("unknown variant `nuget`, {}", EXPECTED_ONE_OF));
    EXPECT_EQ(sources(R"("winget")"), "invalid type: string \"winget\", expected a sequence");
}
}
}
