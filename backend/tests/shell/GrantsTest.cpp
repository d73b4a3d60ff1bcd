#include <shell/Grants.h>

#include <gtest/gtest.h>

#include <string_view>

namespace {

using marl::shell::Grants;

// The page's side of the list is held against the contract that describe_protocol writes.
TEST(Grants, MainWindowIsAllowedEachOfItsGrants)
{
    auto grants = Grants::for_main_window();
    ASSERT_FALSE(grants.grants().empty());
    for (auto const& grant : grants.grants()) {
        EXPECT_EQ(grant.window, "main");
        EXPECT_TRUE(grants.allows("main", grant.operation)) << grant.operation;
    }
}

TEST(Grants, RefusesEverythingElse)
{
    auto grants = Grants::for_main_window();
    struct Case {
        std::string_view window;
        std::string_view operation;
    };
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
