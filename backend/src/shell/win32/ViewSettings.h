#pragma once

namespace marl::shell {

// The web view's settings that the shell sets.
enum class ViewSetting {
    Scripts,
    WebMessages,
    ZoomControl,
    DeveloperTools,
    DefaultContextMenus,
    StatusBar,
    // The browser's own keys: reload (F5, Ctrl+R), find, print, zoom, developer tools. The page's
    // own shortcuts are not among them.
    BrowserAcceleratorKeys,
};

// Where the settings go: the web view's settings in the program, a recorder in tests. A runtime
// too old to know a setting leaves it at its default.
class ViewSettings {
public:
    virtual ~ViewSettings() = default;
    virtual void put(ViewSetting setting, bool enabled) = 0;
};

// A window for one page: its scripts and messages on; no browser zoom, context menu, status bar
// or browser keys (a reload in the middle of an install would lose the page's queue). Developer
// tools only where `developer_tools` is asked for (a debug build).
void configure_view(ViewSettings& settings, bool developer_tools);

}
