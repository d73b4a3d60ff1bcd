/*
 * Sends the get and set commands for the key through the fixture and compares whole answers, JSON
 * text included. The calls of one test share one store, so their order matters: each read must
 * show what the last successful set left.
 */
#include "SecretCommandsTest.h"

using marl::test::failed;
using marl::test::ok;
using marl::testing::set_variable;

using marl::test::SecretCommands;

TEST_F(SecretCommands, StoresReadsAndClearsTheKey)
{
    EXPECT_EQ(call("get_steamgrid_key"), ok("null"));

    EXPECT_EQ(set_key(R"("0123abcd")"), ok("null"));
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"("0123abcd")"));

    // Kept as given; the answer is JSON whatever the key holds.
    EXPECT_EQ(set_key(R"(" k\"\\\u00e9 ")"), ok("null"));
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"(" k\"\\é ")"));

    for (auto blank : { R"("")", R"(" \t\n")", R"("\u3000")" }) {
        SCOPED_TRACE(blank);
        // A key is stored anew in each round, so the null read below proves that this blank value
        // cleared it.
        EXPECT_EQ(set_key(R"("0123abcd")"), ok("null"));
        EXPECT_EQ(set_key(blank), ok("null"));
        EXPECT_EQ(call("get_steamgrid_key"), ok("null"));
    }
}

TEST_F(SecretCommands, ArgumentErrors)
{
    struct Case {
        char const* arguments;
        char const* expected;
    };
    Case const cases[] = {
        { "{}",
            "invalid args `key` for command `set_steamgrid_key`: command set_steamgrid_key missing required "
            "key "
            "key" },
        { R"({"key":null})",
            "invalid args `key` for command `set_steamgrid_key`: invalid type: null, expected a string" },
        { R"({"key":5})",
            "invalid args `key` for command `set_steamgrid_key`: invalid type: integer `5`, expected a "
            "string" },
    };
    // Stored first so that the read after the loop shows that a refused call leaves the old key in
    // place.
    EXPECT_EQ(set_key(R"("kept")"), ok("null"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("set_steamgrid_key", c.arguments), failed(c.expected));
    }
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"("kept")"));
    // The getter takes no arguments and ignores any.
    EXPECT_EQ(call("get_steamgrid_key", R"({"key":1})"), ok(R"("kept")"));
}
