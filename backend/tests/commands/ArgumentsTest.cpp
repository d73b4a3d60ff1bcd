/*
 * Checks that the typed readers of Arguments look up the key passed to them, in success and in
 * failure. One test takes them through three JSON objects: a good one under unusual keys, an empty
 * one, and one whose values are of the wrong kind. Two helpers build the Arguments from JSON text
 * and turn a result into text that can be compared.
 */
#include <commands/Arguments.h>

#include <json/Value.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::commands {
namespace {

Arguments arguments(std::string_view text)
{
    return Arguments("cmd", Payload { MUST(json::parse_value(text)) });
}

// Success becomes "ok", so a failed ASSERT_EQ against "ok" prints the reader's own error text.
template<class T> std::string message(ErrorOr<T> const& result)
{
    return result.is_error() ? result.error().message : "ok";
}

// Every reader reads the key it is given, and names that key in its failures.
TEST(Arguments, ReadersReadTheKeyTheyAreGiven)
{
    // The keys source, sources, file and items are decoys. A reader with a fixed key would show
    // itself: source("from") has to give Scoop, while "source" holds winget.
    auto const args = arguments(R"({"from":"scoop","to":["choco","winget"],"catalog":[5,[]],"missing":[],)"
                                R"("source":"winget","sources":7,"file":null,"items":null})");
    auto const source = args.source("from");
    ASSERT_EQ(message(source), "ok");
    EXPECT_EQ(source.value(), records::Source::Scoop);
    auto const sources = args.sources("to");
    ASSERT_EQ(message(sources), "ok");
    EXPECT_EQ(sources.value(), (std::vector { records::Source::Choco, records::Source::Winget }));
    // The catalog is given as an array here, its fields taken by position, so the leading 5 is the
    // version.
    auto const file = args.curated_file("catalog");
    ASSERT_EQ(message(file), "ok");
    EXPECT_EQ(file.value().version, 5u);
    auto const items = args.icon_items("missing");
    ASSERT_EQ(message(items), "ok");
    EXPECT_TRUE(items.value().empty());

    auto const absent = arguments("{}");
    EXPECT_EQ(message(absent.source("from")),
        "invalid args `from` for command `cmd`: command cmd missing required key from");
    EXPECT_EQ(message(absent.sources("to")),
        "invalid args `to` for command `cmd`: command cmd missing required key to");
    EXPECT_EQ(message(absent.curated_file("catalog")),
        "invalid args `catalog` for command `cmd`: command cmd missing required key catalog");
    EXPECT_EQ(message(absent.icon_items("missing")),
        "invalid args `missing` for command `cmd`: command cmd missing required key missing");

    auto const wrong = arguments(R"({"from":5,"to":"x","catalog":null,"missing":{}})");
    EXPECT_EQ(message(wrong.source("from")),
        "invalid args `from` for command `cmd`: invalid type: integer `5`, expected string or map");
    EXPECT_EQ(message(wrong.sources("to")),
        "invalid args `to` for command `cmd`: invalid type: string \"x\", expected a sequence");
    EXPECT_EQ(message(wrong.curated_file("catalog")),
        "invalid args `catalog` for command `cmd`: invalid type: null, expected struct CuratedFile");
    EXPECT_EQ(message(wrong.icon_items("missing")),
        "invalid args `missing` for command `cmd`: invalid type: map, expected a sequence");
}

}
}
