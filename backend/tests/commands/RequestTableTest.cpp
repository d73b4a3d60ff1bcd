/*
 * Checks the table that turns a command's JSON arguments into a request struct, where a row ties
 * one field to one key and one kind of value. Reading goes through the rows in order and stops at
 * the first error, so the row order decides which key an error names. The tests build Arguments
 * from JSON text or raw bytes, read them through EVERY_KIND or through read_argument alone, and
 * compare error texts word for word. outcome() and wrong() reduce both sides to strings, so good
 * and bad input can share a table.
 */
#include <commands/RequestTable.h>

#include <json/Value.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace marl::commands {
namespace {

// A request with a key of every kind, under names no command uses, so that each reader is seen
// reading the key it is given.
struct EveryKind {
    std::string text;
    std::string program;
    // Stays empty when its key is absent or null; the other kinds treat an absent key as an error.
    std::optional<std::string> optional;
    // The flag, the count and the source have start values because a plain value left without one
    // would be indeterminate.
    bool flag { false };
    std::uint32_t count { 0 };
    records::Source source { records::Source::Winget };
    std::vector<records::Source> sources;
    records::CuratedFile file;
    std::vector<records::IconItem> items;
};

// The 9 is the number of rows. Their order is part of what is tested: moving a row changes which
// missing key is reported first.
constexpr RequestTable<EveryKind, 9> EVERY_KIND { {
    request_key<&EveryKind::text, ArgType::Text>("t"),
    request_key<&EveryKind::program, ArgType::ProgramText>("p"),
    request_key<&EveryKind::optional, ArgType::OptionalText>("o"),
    request_key<&EveryKind::flag, ArgType::Flag>("f"),
    request_key<&EveryKind::count, ArgType::Count>("n"),
    request_key<&EveryKind::source, ArgType::Source>("from"),
    request_key<&EveryKind::sources, ArgType::Sources>("to"),
    request_key<&EveryKind::file, ArgType::CuratedFile>("catalog"),
    request_key<&EveryKind::items, ArgType::IconItems>("list"),
} };

// Every key given, in a form each kind accepts; a case overrides one of them.
constexpr std::string_view GOOD = R"("t":"fire fox","p":"git","o":"h","f":true,"n":3,"from":"scoop",)"
                                  R"("to":["choco",{"local":null}],"catalog":[5,[]],"list":[])";

// Takes the members without the braces around them, so that a case can add one more to GOOD by
// plain joining.
std::string outcome(std::string_view members)
{
    // In a format string {{ and }} stand for single braces, so "t":"x" becomes {"t":"x"} and an
    // empty text becomes {}.
    auto const args
        = Arguments { "cmd", Payload { MUST(json::parse_value(fmt::format("{{{}}}", members))) } };
    auto const request = EVERY_KIND.read(args);
    return request.is_error() ? request.error().message : "ok";
}

// The command name is fixed to the "cmd" that outcome() passes in; the two must stay the same.
std::string wrong(std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `cmd`: {}", key, reason);
}

TEST(RequestTable, EachKindReadsItsKeyWithTheArgumentErrorTexts)
{
    struct Case {
        std::string_view name;
        // Owned strings, because with() and wrong() return temporaries that a view would outlive.
        std::string members;
        std::string expected;
    };
    std::string const good(GOOD);
    // A later repeat of a key wins, so each case spoils one key after the good ones.
    auto with = [&](std::string_view member) { return good + "," + std::string(member); };
    // Source names are matched by exact case, so "Scoop" is refused although "scoop" is known. In
    // the row that leaves out the optional text, t and p are read, o counts as none and f is
    // given, so the first key reported missing is n.
    Case const cases[] = {
        { "every key", good, "ok" },
        { "an empty text", with(R"("t":"")"), "ok" },
        { "a null text", with(R"("t":null)"), wrong("t", "invalid type: null, expected a string") },
        { "a number for a text", with(R"("t":5)"),
            wrong("t", "invalid type: integer `5`, expected a string") },
        { "a program text holding a NUL", with(R"("p":"nul\u0000--force")"),
            wrong("p", "holds a NUL character, which would cut it short") },
        { "a null optional text", with(R"("o":null)"), "ok" },
        { "a number for an optional text", with(R"("o":5)"),
            wrong("o", "invalid type: integer `5`, expected a string") },
        { "a text for a flag", with(R"("f":"true")"),
            wrong("f", "invalid type: string \"true\", expected a boolean") },
        { "a number for a source", with(R"("from":5)"),
            wrong("from", "invalid type: integer `5`, expected string or map") },
        { "a source outside the five", with(R"("from":"Scoop")"),
            wrong("from",
                "unknown variant `Scoop`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local`") },
        { "a text for sources", with(R"("to":"x")"),
            wrong("to", "invalid type: string \"x\", expected a sequence") },
        { "a null catalog", with(R"("catalog":null)"),
            wrong("catalog", "invalid type: null, expected struct CuratedFile") },
        { "a map for items", with(R"("list":{})"), wrong("list", "invalid type: map, expected a sequence") },
        // An absent optional text is none; an absent key of any other kind is missing.
        { "the optional text absent", R"("t":"x","p":"y","f":true)",
            wrong("n", "command cmd missing required key n") },
        { "nothing given: the first key is named", "", wrong("t", "command cmd missing required key t") },
        { "the first given: the next is named", R"("t":"x")",
            wrong("p", "command cmd missing required key p") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.members), c.expected);
    }
}

TEST(RequestTable, CountsAreU32)
{
    struct Case {
        std::string_view count;
        std::string_view expected;
    };
    // The range is 0 to 4294967295, which is 2^32 - 1. An integer outside it is an invalid value,
    // anything else an invalid type. 3.0 falls in the second group: it is refused for being
    // written as a floating point number, though it is whole.
    Case const cases[] = {
        { "0", "0" },
        { "4294967295", "4294967295" },
        { "-1", "invalid value: integer `-1`, expected u32" },
        { "4294967296", "invalid value: integer `4294967296`, expected u32" },
        { "1.5", "invalid type: floating point `1.5`, expected u32" },
        { "3.0", "invalid type: floating point `3.0`, expected u32" },
        { "\"3\"", "invalid type: string \"3\", expected u32" },
        { "null", "invalid type: null, expected u32" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        // The count is pasted in as JSON text, so the row with inner quotes arrives as a string
        // and null as a real null.
        auto const object = MUST(json::parse_value(fmt::format(R"({{"count":{}}})", c.count)));
        // Reads one key directly, without a table; the command's name is needed for the error text
        // alone.
        auto const result
            = read_argument<ArgType::Count>({ "set_update_count", object.if_object() }, "count");
        // The expected column holds either the number read or the reason for the refusal, so a
        // count wrongly accepted or refused fails the comparison too.
        if (result.is_error())
            EXPECT_EQ(result.error().message,
                fmt::format("invalid args `count` for command `set_update_count`: {}", c.expected));
        else
            EXPECT_EQ(std::to_string(result.value()), c.expected);
    }
}

// Each key lands in its own field, whatever the order of the members.
TEST(RequestTable, CarriesEachKeyIntoItsField)
{
    // The members stand in the reverse of the table's order, and the optional one is left out.
    auto const args = Arguments { "cmd",
        Payload { MUST(json::parse_value(
            R"({"list":[{"source":"winget","id":"a"}],"catalog":[5,[]],"to":["choco","winget"],"from":"scoop","n":7,)"
            R"("f":true,"p":"git","t":"fire fox"})")) } };
    auto const request = EVERY_KIND.read(args);
    // ASSERT, because the lines below reach into the request, which an error does not have.
    ASSERT_FALSE(request.is_error()) << request.error().message;
    EXPECT_EQ(request->text, "fire fox");
    EXPECT_EQ(request->program, "git");
    EXPECT_FALSE(request->optional);
    EXPECT_TRUE(request->flag);
    EXPECT_EQ(request->count, 7u);
    EXPECT_EQ(request->source, records::Source::Scoop);
    // The order of the list is kept. The outer parentheses stop the macro from splitting its
    // argument at the comma inside the braces.
    EXPECT_EQ(request->sources, (std::vector { records::Source::Choco, records::Source::Winget }));
    // The catalog was given as the sequence [5,[]], whose fields are taken by position, so 5 is
    // the version.
    EXPECT_EQ(request->file.version, 5u);
    ASSERT_EQ(request->items.size(), 1u);
    EXPECT_EQ(request->items[0].id, "a");
}

// Raw bytes are refused at the first key, whatever its kind, an optional text included.
TEST(RequestTable, RefusesABytesPayloadAtTheFirstKey)
{
    Arguments const bytes { "cmd", Payload { BytesPayload { "raw" } } };
    // For an optional text an absent key is fine, but a bytes payload has no keys to look in, and
    // that is an error.
    EXPECT_EQ(read_argument<ArgType::OptionalText>(bytes.view(), "o").error().message,
        wrong("o", "command cmd expected a value for key o but the IPC call used a bytes payload"));
    // Through the table the same payload fails at t, its first row, and the later rows are not
    // reached.
    auto const request = EVERY_KIND.read(bytes);
    ASSERT_TRUE(request.is_error());
    EXPECT_EQ(request.error().message,
        wrong("t", "command cmd expected a value for key t but the IPC call used a bytes payload"));
}

}
}
