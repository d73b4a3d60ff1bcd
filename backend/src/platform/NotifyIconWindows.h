#pragma once

// The program's icon in the notification area, as the shell's tray makes it and the notifier's
// balloons reach it. Only Windows sources include this header.

#include <windows.h>

#include <shellapi.h>

#include <span>
#include <string_view>

namespace marl::platform {

// The class of the tray icon's hidden window, by which the notifier finds this process's icon,
// and the icon's id on that window.
constexpr wchar_t NOTIFY_ICON_WINDOW_CLASS[] = L"MarlNotifyIcon";
constexpr UINT NOTIFY_ICON_ID = 1;

// Puts `text` (UTF-8; ill-formed text leaves the field empty) into a fixed text field of
// NOTIFYICONDATAW, cut to fit with its terminator, never between the two halves of a surrogate
// pair.
void copy_to_field(std::string_view text, std::span<wchar_t> field);

// This process's tray icon window; null while it has none.
HWND find_notify_icon_window();

}
