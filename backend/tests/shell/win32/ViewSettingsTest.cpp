/*
 * Runs configure_view against a recorder in place of a real browser view, once as a shipped build
 * and once as a debug build, and compares everything it put with the full expected map.
 */
#include <shell/win32/ViewSettings.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace marl::shell {
namespace {

// Keeps one entry per setting, so a setting put twice shows only its last value and the order of
// the calls is not checked.
struct RecordingSettings final : ViewSettings {
    void put(ViewSetting setting, bool enabled) override { puts[setting] = enabled; }
    std::map<ViewSetting, bool> puts;
};

// Every setting is put, so none is left at a default that a runtime update may change.
TEST(ViewSettings, AShippedBuildHasNoneOfTheBrowsersOwnTools)
{
    struct Case {
        char const* name;
        bool developer_tools;
        // Compared as a whole map: a setting left out fails the case just as a wrong value does.
        // Between the two cases only DeveloperTools differs.
        std::map<ViewSetting, bool> expected;
    };
    std::vector<Case> cases {
        { "a shipped build", false,
            {
                { ViewSetting::Scripts, true },
                { ViewSetting::WebMessages, true },
                { ViewSetting::ZoomControl, false },
                { ViewSetting::DeveloperTools, false },
                { ViewSetting::DefaultContextMenus, false },
                { ViewSetting::StatusBar, false },
                { ViewSetting::BrowserAcceleratorKeys, false },
            } },
        { "a debug build", true,
            {
                { ViewSetting::Scripts, true },
                { ViewSetting::WebMessages, true },
                { ViewSetting::ZoomControl, false },
                { ViewSetting::DeveloperTools, true },
                { ViewSetting::DefaultContextMenus, false },
                { ViewSetting::StatusBar, false },
                { ViewSetting::BrowserAcceleratorKeys, false },
            } },
    };
    for (auto const& c : cases) {
        // Fresh for each case, since entries left from the first would hide a setting the second
        // never puts.
        RecordingSettings settings;
        configure_view(settings, c.developer_tools);
        EXPECT_EQ(settings.puts, c.expected) << c.name;
    }
}

}
}
