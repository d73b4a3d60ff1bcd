#include <shell/Grants.h>

#include <gtest/gtest.h>

#include <shell/ShellTestSupport.h>

#include <regex>
#include <set>

namespace {

using marl::shell::Grants;

// The operations the page's bridge declares in its SHELL table.
std::set<std::string> page_operations()
{
    auto source = marl::shell::testing::read_file(
        std::filesystem::path(MARL_SOURCE_ROOT) / "frontend/src/lib/bridge/protocol.ts");
    auto table_start = source.find("export const SHELL = {");
    auto table_end = source.find("} as const;", table_start);
    EXPECT_NE(table_start, std::string::npos);
    auto table = source.substr(table_start, table_end - table_start);
    std::set<std::string> operations;
    std::regex entry(R"('(shell:[a-z_.]+)')");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator();
         ++it)
        operations.insert((*it)[1]);
    return operations;
}

TEST(Grants, MainWindowIsGrantedExactlyWhatThePageUses)
{
    auto grants = Grants::for_main_window();
    auto page = page_operations();
    ASSERT_EQ(page.size(), 15u);

    std::set<std::string> granted;
    for (auto const& grant : grants.grants()) {
        EXPECT_EQ(grant.window, "main");
        granted.insert(grant.operation);
    }
    EXPECT_EQ(granted, page);
    for (auto const& operation : page)
        EXPECT_TRUE(grants.allows("main", operation)) << operation;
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
