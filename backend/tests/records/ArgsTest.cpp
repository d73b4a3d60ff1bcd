/*
 * Checks how a command's arguments are read from a parsed JSON object: required and optional
 * texts, flags and u32 counts. Each case parses a small object, reads one key for a named command
 * and compares either the value or the complete error message, which names both the key and the
 * command.
 */
#include <records/Args.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

// Turns a result into one comparable text: the error's message, or the value as `show` prints it.
template<class T> std::string outcome(ErrorOr<T> const& result, auto show)
{
    return result.is_error() ? result.error().message : show(result.value());
}

TEST(Args, PlainKinds)
{
    // The "=" in front keeps a value apart from a message, and makes an empty string visible as
    // "=".
    auto text = [](std::string_view arguments) {
        return outcome(read_text_arg("search", MUST(json::parse_value(arguments)), "query"),
            [](std::string const& s) { return "=" + s; });
    };
    EXPECT_EQ(text(R"({"query":"fire fox"})"), "=fire fox");
    EXPECT_EQ(text(R"({"query":""})"), "=");
    EXPECT_EQ(
        text("{}"), "invalid args `query` for command `search`: command search missing required key query");
    EXPECT_EQ(text(R"({"query":null})"),
        "invalid args `query` for command `search`: invalid type: null, expected a string");
    EXPECT_EQ(text(R"({"query":5})"),
        "invalid args `query` for command `search`: invalid type: integer `5`, expected a string");

    // A missing key and an explicit null both mean no value here, while the required reader above
    // refuses both, each with its own message. A wrong type is still an error.
    auto optional = [](std::string_view arguments) {
        return outcome(read_optional_text_arg("app_icon", MUST(json::parse_value(arguments)), "homepage"),
            [](std::optional<std::string> const& s) { return s ? "=" + *s : std::string("none"); });
    };
    EXPECT_EQ(optional("{}"), "none");
    EXPECT_EQ(optional(R"({"homepage":null})"), "none");
    EXPECT_EQ(optional(R"({"homepage":"h"})"), "=h");
    EXPECT_EQ(optional(R"({"homepage":5})"),
        "invalid args `homepage` for command `app_icon`: invalid type: integer `5`, expected a string");

    // Nothing is coerced: the string "true" is refused as a boolean.
    auto flag = [](std::string_view arguments) {
        return outcome(read_flag_arg("update_curated_catalog", MUST(json::parse_value(arguments)), "apply"),
            [](bool b) { return std::string(b ? "true" : "false"); });
    };
    EXPECT_EQ(flag(R"({"apply":true})"), "true");
    EXPECT_EQ(flag(R"({"apply":"true"})"),
        "invalid args `apply` for command `update_curated_catalog`: invalid type: string \"true\", expected "
        "a boolean");
    EXPECT_EQ(flag("{}"),
        "invalid args `apply` for command `update_curated_catalog`: command update_curated_catalog missing "
        "required key apply");
}

TEST(Args, CountLimits)
{
    // `count` is pasted into the JSON as it stands, so a string case brings its own quotes.
    // `expected` is the number, or the message after its common start.
    struct Case {
        std::string_view count;
        std::string_view expected;
    };
    // The range is 0 to 4294967295, both ends included. A number written with a fraction is
    // refused even when whole, as 3.0 is.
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
        // Doubled braces are literal ones to fmt, so "-1" gives {"count":-1}.
        auto const arguments = MUST(json::parse_value(fmt::format(R"({{"count":{}}})", c.count)));
        auto const result = read_count_arg("set_update_count", arguments, "count");
        // Either branch catches a wrong outcome: a number that should have been refused cannot
        // equal the message text expected for it.
        if (result.is_error())
            EXPECT_EQ(result.error().message,
                fmt::format("invalid args `count` for command `set_update_count`: {}", c.expected));
        else
            EXPECT_EQ(std::to_string(result.value()), c.expected);
    }
}

}
}
