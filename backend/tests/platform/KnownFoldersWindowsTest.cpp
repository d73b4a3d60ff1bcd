/*
 * Checks where the per-user folders come from on Windows. A first block takes APPDATA and
 * LOCALAPPDATA away and records what roaming_folder and local_folder give without them. The table
 * then sets the two variables row by row and expects either the path they name or the recorded
 * one. Each variable is judged by itself, so one may count while the other falls back.
 */
#include <platform/KnownFolders.h>

#include <support/ScopedVariable.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The generic form has forward slashes, so a variable of C:\x\Roaming is expected as
// C:/x/Roaming/marl.
std::string text_of(marl::ErrorOr<std::filesystem::path> const& folder)
{
    return folder.is_error() ? "error: " + folder.error().message : folder.value().generic_string();
}

}

// The environment names the folders first; without an absolute path there the known folders do.
TEST(KnownFolders, FollowTheEnvironmentThenTheKnownFolders)
{
    std::optional<std::string> fallback_roaming, fallback_local;
    {
        marl::testing::ScopedVariable roaming("APPDATA", std::nullopt);
        marl::testing::ScopedVariable local("LOCALAPPDATA", std::nullopt);
        auto known_roaming = marl::platform::roaming_folder();
        auto known_local = marl::platform::local_folder();
        ASSERT_FALSE(known_roaming.is_error()) << known_roaming.error().message;
        ASSERT_FALSE(known_local.is_error()) << known_local.error().message;
        EXPECT_TRUE(known_roaming.value().is_absolute());
        EXPECT_EQ(known_roaming.value().filename(), "marl");
        // If both folders were the same, the fallback rows below could not notice a mix-up of the
        // two.
        EXPECT_NE(known_roaming.value(), known_local.value());
        fallback_roaming = text_of(known_roaming);
        fallback_local = text_of(known_local);
    }

    struct Case {
        std::string_view name;
        std::optional<std::string_view> appdata, localappdata;
        std::optional<std::string_view> roaming, local;
    };
    // No expectation: the known folder's own path.
    Case const cases[] = {
        { "variables", "C:\\x\\Roaming", "C:\\x\\Local", "C:/x/Roaming/marl", "C:/x/Local/marl" },
        { "non-ASCII", "C:\\Über\\Roaming", "C:\\Über\\Local", "C:/Über/Roaming/marl", "C:/Über/Local/marl" },
        { "empty variables", "", "", std::nullopt, std::nullopt },
        // A relative value would make the folder depend on the working directory.
        { "relative variables", "Roaming", "x\\Local", std::nullopt, std::nullopt },
        { "drive-relative variables", "C:Roaming", "\\x\\Local", std::nullopt, std::nullopt },
        { "one variable", "C:\\x\\Roaming", std::nullopt, "C:/x/Roaming/marl", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the view into a string of its own and passes an absent value through as absent.
        auto value = [](std::optional<std::string_view> text) {
            return text ? std::optional<std::string>(*text) : std::nullopt;
        };
        marl::testing::ScopedVariable roaming("APPDATA", value(c.appdata));
        marl::testing::ScopedVariable local("LOCALAPPDATA", value(c.localappdata));
        // A Windows path is absolute only with both a drive and a root. `C:Roaming` lacks the root
        // and `\x\Local` lacks the drive, so both give the recorded fallback.
        EXPECT_EQ(text_of(marl::platform::roaming_folder()),
            c.roaming ? std::string(*c.roaming) : *fallback_roaming);
        EXPECT_EQ(text_of(marl::platform::local_folder()), c.local ? std::string(*c.local) : *fallback_local);
    }
}
