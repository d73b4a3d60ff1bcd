/*
 * Checks how the per-user folders follow from three environment variables on Linux. Each row of
 * the table sets all of them, then compares roaming_folder and local_folder as text, so that paths
 * and errors share one table. An XDG variable counts only when it is absolute; otherwise the
 * folder is built under HOME, which has to be absolute too.
 */
#include <platform/KnownFolders.h>

#include <support/ScopedVariable.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Environment {
    std::optional<std::string_view> xdg_config, xdg_data, home;
};

void apply(Environment const& environment)
{
    auto set = [](char const* name, std::optional<std::string_view> value) {
        // An absent value and an empty one stay apart here, since they are separate rows of the
        // table.
        marl::testing::set_variable(name, value ? std::optional<std::string>(*value) : std::nullopt);
    };
    set("XDG_CONFIG_HOME", environment.xdg_config);
    set("XDG_DATA_HOME", environment.xdg_data);
    set("HOME", environment.home);
}

// The prefix keeps an error from ever equalling an absolute path.
std::string text_of(marl::ErrorOr<std::filesystem::path> const& folder)
{
    return folder.is_error() ? "error: " + folder.error().message : folder.value().string();
}

}

TEST(KnownFolders, FollowTheBaseDirectoryRules)
{
    struct Case {
        std::string_view name;
        Environment environment;
        std::string_view roaming, local;
    };
    Case const cases[] = {
        { "variables", { "/x/config", "/x/data", "/x/home" }, "/x/config/marl", "/x/data/marl" },
        { "home", { std::nullopt, std::nullopt, "/x/home" }, "/x/home/.config/marl",
            "/x/home/.local/share/marl" },
        { "empty variables", { "", "", "/x/home" }, "/x/home/.config/marl", "/x/home/.local/share/marl" },
        // A relative value would make the folder depend on the working directory.
        { "relative variables", { "config", "data", "/x/home" }, "/x/home/.config/marl",
            "/x/home/.local/share/marl" },
        { "nothing", { std::nullopt, std::nullopt, std::nullopt }, "error: unknown path",
            "error: unknown path" },
        { "relative home", { std::nullopt, std::nullopt, "home" }, "error: unknown path",
            "error: unknown path" },
        { "variables without home", { "/x/config", "/x/data", std::nullopt }, "/x/config/marl",
            "/x/data/marl" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets all three variables, absent ones included, so no value carries over from the row
        // before.
        apply(c.environment);
        EXPECT_EQ(text_of(marl::platform::roaming_folder()), c.roaming);
        EXPECT_EQ(text_of(marl::platform::local_folder()), c.local);
    }
}
