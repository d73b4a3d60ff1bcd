/*
 * Checks the text the JSON writer produces: string escapes, the form of floats, and the layout of
 * nested containers in compact and pretty form. The last test covers the phrases that describe a
 * found value in error messages, which escape strings by rules of their own.
 */
#include <json/Found.h>
#include <json/Writer.h>

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

namespace marl::json {
namespace {

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlBytes)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    // The NUL case needs the sv suffix: the view keeps its length of three, where a plain literal
    // would end at the NUL. DEL (0x7f) lies outside the control range below 0x20 and passes
    // unchanged.
    Case const cases[] = {
        { "plain", "abc", R"("abc")" },
        { "empty", "", R"("")" },
        { "quote and backslash", R"(a"b\c)", R"("a\"b\\c")" },
        { "short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "other controls in lower-case hex", "\x01\x1b\x1f", R"("\u0001\u001b\u001f")" },
        { "NUL", "a\0b"sv, R"("a\u0000b")" },
        { "slash, DEL and non-ASCII unchanged", "/\x7f\xc3\xa9\xf0\x9f\x98\x80",
            "\"/\x7f\xc3\xa9\xf0\x9f\x98\x80\"" },
        { "tab, 0x01, slash and e-acute", "\t\x01/\xc3\xa9", "\"\\t\\u0001/\xc3\xa9\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_string(out, c.text);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(JsonWriter, FloatsUseTheShortestRoundTripForm)
{
    struct Case {
        double value;
        std::string_view expected;
    };
    // The pairs around each switch of notation matter most: 1e15 is written out in digits but 1e16
    // with an exponent, and 0.0001 is written out but 0.00001 becomes 1e-5. Whole numbers in plain
    // notation end in .0, so they read back as floats.
    Case const cases[] = {
        { 1.5, "1.5" },
        { 5.0, "5.0" },
        { -0.0, "-0.0" },
        { 0.0, "0.0" },
        { 1e20, "1e20" },
        { 0.1, "0.1" },
        { 100.0, "100.0" },
        { 123.456, "123.456" },
        { 1e15, "1000000000000000.0" },
        { 1e16, "1e16" },
        { 18446744073709551616.0, "1.8446744073709552e19" },
        { 0.0001, "0.0001" },
        { 0.00001, "1e-5" },
        { -1.5e-7, "-1.5e-7" },
        { 5e-324, "5e-324" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e308" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_float(c.value), c.expected);
        double back = 0;
        // Reads the expected text back to prove that its digits are enough to restore the same
        // double. The comparison treats -0.0 and 0.0 as equal, so the sign of zero is checked by
        // the text alone.
        std::from_chars(c.expected.data(), c.expected.data() + c.expected.size(), back);
        EXPECT_EQ(back, c.value);
    }
}

TEST(JsonWriter, CompactAndPrettyForms)
{
    // Makes the same calls for both forms, so only the layout may differ. The caller gives no
    // commas, colons or line breaks; those come from the writer.
    auto write = [](Form form) {
        std::string out;
        Writer writer(out, form);
        writer.begin_object();
        writer.key("a");
        writer.unsigned_integer(1);
        writer.key("b");
        writer.begin_array();
        writer.signed_integer(-2);
        writer.floating(2.5);
        writer.begin_object();
        writer.end_object();
        writer.begin_array();
        writer.end_array();
        writer.end_array();
        writer.key("c");
        writer.begin_object();
        writer.key("d");
        writer.null();
        writer.end_object();
        writer.key("e");
        writer.boolean(true);
        writer.end_object();
        return out;
    };
    EXPECT_EQ(write(Form::Compact), R"({"a":1,"b":[-2,2.5,{},[]],"c":{"d":null},"e":true})");
    // Members are indented by two spaces a level, while empty containers stay on one line.
    EXPECT_EQ(write(Form::Pretty),
        "{\n"
        "  \"a\": 1,\n"
        "  \"b\": [\n"
        "    -2,\n"
        "    2.5,\n"
        "    {},\n"
        "    []\n"
        "  ],\n"
        "  \"c\": {\n"
        "    \"d\": null\n"
        "  },\n"
        "  \"e\": true\n"
        "}");
}

TEST(JsonWriter, NonFiniteFloatsAreWrittenAsNull)
{
    std::string out;
    Writer writer(out);
    writer.begin_array();
    // JSON has no notation for infinity or NaN.
    writer.floating(std::numeric_limits<double>::infinity());
    writer.floating(std::numeric_limits<double>::quiet_NaN());
    writer.end_array();
    EXPECT_EQ(out, "[null,null]");
}

TEST(JsonFound, Wordings)
{
    using namespace std::string_view_literals;
    EXPECT_EQ(found_bool(true), "boolean `true`");
    EXPECT_EQ(found_bool(false), "boolean `false`");
    EXPECT_EQ(found_unsigned(18446744073709551615ull), "integer `18446744073709551615`");
    EXPECT_EQ(found_negative(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`");
    EXPECT_EQ(found_float(5.0), "floating point `5.0`");
    EXPECT_EQ(found_string("a"), R"(string "a")");
    // The input holds a backslash followed by n and also a real line feed: the first is quoted as
    // two backslashes and n, the second as one backslash and n.
    EXPECT_EQ(found_string("q\"b\\n\nr\rt\tz\0"sv), R"(string "q\"b\\n\nr\rt\tz\0")");
    // Control characters without a short escape appear as their code point in hex. The bytes C2 85
    // are one character, U+0085, and so give a single escape; the printable e-acute stays.
    EXPECT_EQ(found_string("\x1b\x7f\xc2\x85\xc3\xa9/"), "string \"\\u{1b}\\u{7f}\\u{85}\xc3\xa9/\"");
    EXPECT_EQ(invalid_type_message("map", "a sequence"), "invalid type: map, expected a sequence");
}

}
}
