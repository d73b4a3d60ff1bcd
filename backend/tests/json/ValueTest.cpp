/*
 * Checks the parsing of JSON text into values, mostly by comparing one string per input: the value
 * written back in compact form, or the error message with its position. The tables cover what is
 * accepted and what is refused; the last two tests look at number classes and at the bound on
 * nesting.
 */
#include <json/Value.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::json {
namespace {

// The compact write-back of a successful parse, or the error message.
std::string outcome(std::string_view text)
{
    auto value = parse_value(text);
    if (value.is_error())
        return value.error().message;
    return value->to_json();
}

TEST(JsonValue, ParsesAndWritesBack)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    // The integer edges are 2^64 - 1 and -2^63; one step beyond either, the number becomes a float
    // and is written with an exponent. -0 is a float as well, since an integer cannot keep the
    // sign of zero. Keys sort by their bytes: the empty key, B (0x42), a (0x61), b (0x62), then
    // e-acute (0xC3). The escaped pair d83d de00 joins into one character of four UTF-8 bytes, and
    // the escaped slash is written back bare.
    Case const cases[] = {
        { "scalars", R"( [null, true, false, 0, 7, -3, "x"] )", R"([null,true,false,0,7,-3,"x"])" },
        { "floats stay floats", "[5.0, -0, 5e0, 1.5, 1E2, 0.5e-1]", "[5.0,-0.0,5.0,1.5,100.0,0.05]" },
        { "integer range edges", "[18446744073709551615, -9223372036854775808]",
            "[18446744073709551615,-9223372036854775808]" },
        { "integers beyond the ranges are floats", "[18446744073709551616, -9223372036854775809]",
            "[1.8446744073709552e19,-9.223372036854776e18]" },
        { "members in key byte order", "{\"b\":1,\"\xc3\xa9\":2,\"B\":3,\"a\":4,\"\":5}",
            "{\"\":5,\"B\":3,\"a\":4,\"b\":1,\"\xc3\xa9\":2}" },
        { "a repeated key keeps the last value", R"({"k":1,"j":0,"k":2,"k":{"x":3}})",
            R"({"j":0,"k":{"x":3}})" },
        { "escapes decoded", R"(["\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t"])",
            "[\"\xc3\xa9\xf0\x9f\x98\x80/\\\"\\\\\\b\\f\\n\\r\\t\"]" },
        { "underflow reads as zero", "[1e-400, -1e-400]", "[0.0,-0.0]" },
        { "empty containers", "[{},[],{\"a\":[]}]", R"([{},[],{"a":[]}])" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.input), c.expected);
    }
}

TEST(JsonValue, SyntaxErrorsAndTheirPositions)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { "empty", "", "EOF while parsing a value at line 1 column 0" },
        { "whitespace only", "  \n", "EOF while parsing a value at line 2 column 0" },
        { "byte-order mark", "\xef\xbb\xbf{}", "expected value at line 1 column 1" },
        { "trailing characters", "{} x", "trailing characters at line 1 column 4" },
        { "unclosed object", R"({"a":1)", "EOF while parsing an object at line 1 column 6" },
        { "unclosed array", "[1", "EOF while parsing a list at line 1 column 2" },
        { "open bracket only", "[", "EOF while parsing a list at line 1 column 1" },
        { "after a comma", "[1,", "EOF while parsing a value at line 1 column 3" },
        { "unclosed string", R"(["ab)", "EOF while parsing a string at line 1 column 4" },
        { "missing colon", R"({"version" 5})", "expected `:` at line 1 column 12" },
        { "missing comma in object", R"({"a":5 "b":1})", "expected `,` or `}` at line 1 column 8" },
        { "missing comma in array", "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8" },
        { "trailing comma in array", "[1,]", "trailing comma at line 1 column 4" },
        { "key not a string", "{1:2}", "key must be a string at line 1 column 2" },
        { "misspelt null", "[nul]", "expected ident at line 1 column 5" },
        { "misspelt true at end", "tru", "EOF while parsing a value at line 1 column 3" },
        { "leading zero", "[05]", "invalid number at line 1 column 3" },
        { "lone minus", "[-]", "invalid number at line 1 column 3" },
        { "fraction without digits", "[1.]", "invalid number at line 1 column 4" },
        { "exponent without digits", "[1e+]", "invalid number at line 1 column 5" },
        { "number out of range", "[1e400]", "number out of range at line 1 column 6" },
        { "bad escape", R"(["\x"])", "invalid escape at line 1 column 4" },
        { "bad hex digit", R"(["\u00g0"])", "invalid escape at line 1 column 7" },
        { "lone trailing surrogate", R"(["\ude00"])",
            "lone leading surrogate in hex escape at line 1 column 8" },
        { "leading surrogate without a pair", R"(["\ud83d\u0041"])",
            "lone leading surrogate in hex escape at line 1 column 14" },
        { "leading surrogate then text", R"(["\ud83dx"])",
            "unexpected end of hex escape at line 1 column 9" },
        { "raw line feed in a string", "[\"a\nb\"]",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "carriage returns are ordinary bytes", "[\r\n1,\r\n2 3]",
            "expected `,` or `]` at line 3 column 3" },
        { "a two-byte character counts two columns", "[\"\xc3\xa9\" x]",
            "expected `,` or `]` at line 1 column 7" },
        { "not a value", "[}", "expected value at line 1 column 2" },
        // The key was already read when the value failed; it must not be lost (a leak check).
        { "a failed member after a long key", R"({"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":)",
            "EOF while parsing a value at line 1 column 36" },
        { "a failed member inside an array", R"([{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":[1,)",
            "EOF while parsing a value at line 1 column 40" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.input), c.expected);
    }
}

TEST(JsonValue, KeepsNumberClassesApart)
{
    // One member for each class: 5.0 stays a float although it is whole, and -0 is a float to keep
    // its sign.
    auto const value = MUST(parse_value(R"({"u":5,"n":-5,"f":5.0,"z":-0})"));
    EXPECT_EQ(value.find("u")->kind(), Value::Kind::Unsigned);
    EXPECT_EQ(*value.find("u")->if_unsigned(), 5u);
    EXPECT_EQ(value.find("n")->kind(), Value::Kind::Negative);
    EXPECT_EQ(*value.find("n")->if_negative(), -5);
    EXPECT_EQ(value.find("f")->kind(), Value::Kind::Float);
    EXPECT_EQ(value.find("z")->kind(), Value::Kind::Float);
    // The sign bit is tested because -0.0 and 0.0 compare equal.
    EXPECT_TRUE(std::signbit(*value.find("z")->if_float()));
    EXPECT_EQ(value.find("missing"), nullptr);
    // Looking for a member in a number answers null, just as a missing key does.
    EXPECT_EQ(value.find("u")->find("u"), nullptr);
}

TEST(JsonValue, NestingIsBounded)
{
    // Builds depth opening brackets followed by as many closing ones; a depth of 2 gives [[]].
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(parse_value(nested(MAX_VALUE_DEPTH)).is_error());
    // Column 129 is the first bracket past a bound of 128, so this text also pins the value of the
    // bound.
    EXPECT_EQ(outcome(nested(MAX_VALUE_DEPTH + 1)), "recursion limit exceeded at line 1 column 129");
    // Far past the bound: refused without descending further.
    EXPECT_EQ(outcome(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 129");
    // The second brace stands where a key must be, so the parse fails at column 2 and the depth
    // plays no part.
    EXPECT_EQ(outcome(std::string(200, '{')), "key must be a string at line 1 column 2");
}

}
}
