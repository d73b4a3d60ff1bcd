#include <shell/win32/SessionEnd.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace marl::shell {
namespace {

// The session's end is heard on a hidden top-level window (the system tells no other kind),
// which never holds the session up, and ends the run once, only when the session really ends.
TEST(SessionEnd, EndsTheRunOnceWhenTheSessionEnds)
{
    int ends = 0;
    auto made = SessionEnd::create([&] { ++ends; });
    ASSERT_FALSE(made.is_error()) << made.error().message;
    auto session = made.release_value();
    auto* window = static_cast<HWND>(session->handle());
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(window));

    struct Step {
        UINT message;
        WPARAM ending;
        LPARAM why;
        LRESULT answer;
        int ends;
    };
    Step const steps[] {
        // Sent to every top-level window of the program (taskkill): the stop signal's window
        // hears it, and this one stays for the run's end.
        { WM_CLOSE, 0, 0, 0, 0 },
        { WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, TRUE, 0 },
        // Another program said no: the session goes on.
        { WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, 0, 0 },
        { WM_QUERYENDSESSION, 0, 0, TRUE, 0 },
        { WM_ENDSESSION, TRUE, 0, 0, 1 },
        { WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, 1 },
    };
    for (auto const& step : steps) {
        EXPECT_EQ(SendMessageW(window, step.message, step.ending, step.why), step.answer) << step.message;
        EXPECT_EQ(ends, step.ends) << step.message << " " << step.ending;
    }
    EXPECT_TRUE(IsWindow(window));
}

}
}
