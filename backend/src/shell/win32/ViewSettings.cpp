/*
 * Puts one on-or-off choice for each ViewSetting value into the sink it is given; only developer
 * tools depend on the caller's argument.
 */
#include <shell/win32/ViewSettings.h>

namespace marl::shell {

void configure_view(ViewSettings& settings, bool developer_tools)
{
    settings.put(ViewSetting::Scripts, true);
    settings.put(ViewSetting::WebMessages, true);
    settings.put(ViewSetting::ZoomControl, false);
    settings.put(ViewSetting::DefaultContextMenus, false);
    settings.put(ViewSetting::StatusBar, false);
    settings.put(ViewSetting::BrowserAcceleratorKeys, false);
    settings.put(ViewSetting::DeveloperTools, developer_tools);
}

}
