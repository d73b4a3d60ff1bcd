/*
 * Checks two things about the JSON reader: that strings it skips are still checked for UTF-8 when
 * the input is raw bytes, and that error messages quote only a bounded part of a long string.
 */
#include <core/Text.h>
#include <json/Found.h>
#include <json/Reader.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::json {
namespace {

// Reads an object's members, skipping every value, as record readers skip unknown members.
std::string skip_members(std::string_view text, Input kind)
{
    Reader reader(text, kind);
    // The lambda is called at once; it gives TRY a function to return an error from, while the
    // outer function answers plain text.
    auto const result = [&]() -> ErrorOr<void> {
        if (reader.peek() != '{')
            return reader.invalid_type("map");
        TRY(reader.begin_object());
        bool first = true;
        while (TRY(reader.next_member(first))) {
            TRY(reader.read_key());
            TRY(reader.read_colon());
            TRY(reader.skip_value());
        }
        reader.end_object();
        return reader.finish();
    }();
    return result.is_error() ? result.error().message : "ok";
}

TEST(JsonReader, SkippedStringsAreCheckedForUtf8InByteInput)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    // Columns count bytes from 1, and the error is placed at the closing quote of the bad string.
    // In the first case the string opens at column 9, 0xFF is at 11 and the quote at 12. The bytes
    // ED A0 80 would encode a surrogate, which UTF-8 forbids.
    Case const cases[] = {
        { "a skipped string", "{\"note\":\"a\xFF\"}", "invalid unicode code point at line 1 column 12" },
        { "a string inside a skipped array", "{\"note\":[1,\"\xC3\"]}",
            "invalid unicode code point at line 1 column 14" },
        { "a key inside a skipped object", "{\"note\":{\"\xFF\":1}}",
            "invalid unicode code point at line 1 column 12" },
        { "a later key inside a skipped object", "{\"note\":{\"a\":1,\"\xED\xA0\x80\":2}}",
            "invalid unicode code point at line 1 column 20" },
        { "a skipped string with an escape", "{\"note\":\"\\n\xFF\"}",
            "invalid unicode code point at line 1 column 13" },
        { "valid text", "{\"note\":{\"caf\xC3\xA9\":[\"\xF0\x9F\x98\x80\"]}}", "ok" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skip_members(c.input, Input::Bytes), c.expected);
    }
    // Text input is known to be valid already and is not checked again.
    EXPECT_EQ(skip_members("{\"note\":\"a\xFF\"}", Input::Text), "ok");
}

TEST(JsonReader, LongQuotedValuesAreCut)
{
    std::string const limit(MAX_QUOTED_CHARACTERS, 'a');
    // A string of exactly the limit is quoted whole; one character more brings the ellipsis.
    EXPECT_EQ(found_string(limit), "string \"" + limit + "\"");
    EXPECT_EQ(found_string(limit + "b"), "string \"" + limit + "\u2026\"");
    EXPECT_EQ(found_string("short \"one\""), "string \"short \\\"one\\\"\"");

    // Characters are counted, not bytes, and a sequence is never split.
    std::string accented;
    for (std::size_t i = 0; i < MAX_QUOTED_CHARACTERS + 10; ++i)
        accented += "\xC3\xA9";
    // Each accented letter takes two bytes, so the kept part is twice the limit in bytes.
    EXPECT_EQ(
        found_string(accented), "string \"" + accented.substr(0, 2 * MAX_QUOTED_CHARACTERS) + "\u2026\"");

    // A ten-megabyte string where a sequence is expected gives a message of the usual shape.
    std::string const document = "\"" + std::string(10'000'000, 'x') + "\"";
    Reader reader(document, Input::Bytes);
    auto const message = reader.invalid_type("a sequence").message;
    // The column shows that the whole string was read: 10,000,000 bytes and two quotes make
    // 10000002.
    EXPECT_EQ(message,
        "invalid type: string \"" + std::string(MAX_QUOTED_CHARACTERS, 'x')
            + "\u2026\", expected a sequence at line 1 column 10000002");
}

}
}
