/*
 * Pins down which operations the page in the main window may ask for. One test compares the whole
 * list from for_main_window() with a written-out copy and then asks allows() about each entry; the
 * other tries operations and windows outside the list, which allows() must refuse.
 */
#include <shell/Grants.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using marl::shell::Grants;

// The page's side of the list is held against the contract that describe_protocol writes.
TEST(Grants, MainWindowIsAllowedEachOfItsGrants)
{
    std::vector<std::string> const granted {
        "shell:window.is_maximized",
        "shell:window.minimize",
        "shell:window.toggle_maximize",
        "shell:window.close",
        "shell:window.hide",
        "shell:window.destroy",
        "shell:window.start_dragging",
        "shell:window.start_resize_dragging",
        "shell:updater.check",
        "shell:updater.download_and_install",
        "shell:process.restart",
        "shell:opener.open_url",
        "shell:app.version",
        "shell:event.listen",
        "shell:event.unlisten",
    };
    auto grants = Grants::for_main_window();
    std::vector<std::string> operations;
    for (auto const& grant : grants.grants()) {
        EXPECT_EQ(grant.window, "main") << grant.operation;
        operations.emplace_back(grant.operation);
    }
    // Compared as vectors, so a grant added, dropped, doubled or moved fails here; the order of
    // the list above is part of the check.
    EXPECT_EQ(operations, granted);
    for (auto const& operation : granted)
        EXPECT_TRUE(grants.allows("main", operation)) << operation;
}

TEST(Grants, RefusesEverythingElse)
{
    auto grants = Grants::for_main_window();
    struct Case {
        std::string_view window;
        std::string_view operation;
    };
    // Matching is exact: a trailing space, a capital S, an empty operation or an empty window is
    // enough for a refusal, and a granted operation is still refused to a window other than main.
    constexpr Case refused[] = {
        { "main", "shell:window.set_title" },
        { "main", "shell:window.unminimize" },
        { "main", "shell:window.set_size" },
        { "main", "shell:window.set_always_on_top" },
        { "main", "shell:webview.create" },
        { "main", "shell:dialog.open" },
        { "main", "shell:notification.notify" },
        { "main", "shell:window_state.save" },
        { "main", "shell:process.exit" },
        { "main", "shell:opener.reveal_item_in_dir" },
        { "main", "shell:window.minimize " },
        { "main", "Shell:window.minimize" },
        { "main", "" },
        { "other", "shell:window.minimize" },
        { "", "shell:app.version" },
    };
    for (auto const& c : refused)
        EXPECT_FALSE(grants.allows(c.window, c.operation)) << c.window << " " << c.operation;
}

}
