#include <shell/win32/ViewRecovery.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace marl::shell {
namespace {

struct PageLoaded { };
using Step = std::variant<ViewFailure, PageLoaded>;

TEST(ViewRecovery, BringsThePageBackAfterAProcessFails)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
        std::string actions;
    };
    auto browser = ViewFailure::BrowserExited;
    auto render = ViewFailure::RenderExited;
    auto hangs = ViewFailure::RenderUnresponsive;
    auto other = ViewFailure::Other;
    std::vector<Case> cases {
        { "the renderer exits", { render }, "reload " },
        { "the renderer hangs", { hangs }, "reload " },
        { "a process the runtime starts again itself", { other, other }, "" },
        { "the browser exits", { browser }, "recreate " },
        { "the renderer exits after each page loaded",
            { render, PageLoaded {}, render, PageLoaded {}, render }, "reload reload reload " },
        // The runtime says so every few seconds while the renderer hangs; a page loaded again
        // that hangs before it has loaded gets a view of its own.
        { "the renderer still hangs after the reload", { hangs, hangs }, "reload recreate " },
        { "the renderer exits again before the page loaded", { render, other, render }, "reload recreate " },
        // Made again, its browser goes before any page loaded: it would go each time, and is
        // heard of no more.
        { "the browser exits again at once", { browser, browser, browser, hangs }, "recreate give-up " },
        { "the renderer fails in a view made again before it loaded", { browser, render },
            "recreate give-up " },
        { "everything fails one after the other", { hangs, hangs, hangs, PageLoaded {}, render },
            "reload recreate give-up " },
        { "the browser exits again after a page loaded",
            { browser, PageLoaded {}, browser, PageLoaded {}, browser }, "recreate recreate recreate " },
    };
    for (auto const& c : cases) {
        std::string actions;
        ViewRecovery recovery({
            [&] { actions += "reload "; },
            [&] { actions += "recreate "; },
            [&] { actions += "give-up "; },
        });
        for (auto const& step : c.steps) {
            if (auto const* failure = std::get_if<ViewFailure>(&step))
                recovery.failed(*failure);
            else
                recovery.page_loaded();
        }
        EXPECT_EQ(actions, c.actions) << c.name;
    }
}

}
}
