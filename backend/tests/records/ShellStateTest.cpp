/*
 * Writes two shell states as JSON and compares the whole text, one left at its defaults and one
 * with each field changed.
 */
#include <records/ShellState.h>

#include <gtest/gtest.h>

namespace marl::records {
namespace {

// The browser suite reads these keys by name: the whole text is held here.
TEST(ShellState, WritesEveryKeyInItsOrder)
{
    struct Case {
        std::string_view name;
        ShellState state;
        std::string_view expected;
    };
    // The defaults are not all false or zero: a fresh window is visible and focused, and an unset
    // exit code is null, which keeps it apart from a real 0. The second row has a negative exit
    // code and quotes that need escaping.
    Case const cases[] = {
        { "a fresh shell", {},
            R"({"tooltip":null,"notifications":[],"opened":[],)"
            R"("window":{"visible":true,"minimized":false,"maximized":false,"focused":true},"exitCode":null})" },
        { "after a run",
            { "Marl - 1 update available", { { "Done", "Firefox \"installed\"" } },
                { "https://a.invalid/", "mailto:x" }, { false, true, true, false }, -1 },
            R"({"tooltip":"Marl - 1 update available","notifications":[{"title":"Done","body":"Firefox \"installed\""}],)"
            R"("opened":["https://a.invalid/","mailto:x"],)"
            R"("window":{"visible":false,"minimized":true,"maximized":true,"focused":false},"exitCode":-1})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell_state_to_json(c.state), c.expected);
    }
}

}
}
