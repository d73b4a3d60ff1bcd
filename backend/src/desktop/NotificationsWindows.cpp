#include <desktop/Notifications.h>

#include <platform/NotifyIconWindows.h>

namespace marl::desktop {

// A notification is the tray icon's balloon, which Windows 10 and 11 show as a toast; there is
// no service to set up.
bool Notifier::open_service(std::string const&)
{
    return true;
}

void Notifier::show_now(std::string const& title, std::string const& body)
{
    // Before the tray icon exists (or after it is gone) there is nowhere to show it.
    HWND window = find_notify_icon_window();
    if (!window)
        return;
    NOTIFYICONDATAW data {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = NOTIFY_ICON_ID;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    // An empty text takes a balloon down instead of showing one: the title stands in for it.
    bool no_body = body.empty();
    copy_to_field(no_body ? std::string_view() : std::string_view(title), data.szInfoTitle);
    copy_to_field(no_body ? title : body, data.szInfo);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

}
