#pragma once

// Answers the system's open-file dialog as a user would: types a path into its file name box and
// accepts, or cancels. Shared by win_probe and the Win32 shell's suite; Windows only.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace marl::probe {

struct DialogFound {
    HWND dialog { nullptr };
    HWND owner { nullptr };
    // It was the foreground window within the wait.
    bool in_front { false };
};

struct EditSearch {
    HWND edit { nullptr };
};

inline BOOL CALLBACK find_edit(HWND window, LPARAM data)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (std::wstring(name) == L"Edit" && IsWindowVisible(window) && IsWindowEnabled(window)) {
        reinterpret_cast<EditSearch*>(data)->edit = window;
        return FALSE;
    }
    return TRUE;
}

// The file name box: the dialog's one visible edit field (inside the name's combo box).
inline HWND name_box(HWND dialog)
{
    EditSearch search;
    EnumChildWindows(dialog, find_edit, reinterpret_cast<LPARAM>(&search));
    return search.edit;
}

struct DialogSearch {
    DWORD process { 0 };
    HWND found { nullptr };
};

inline BOOL CALLBACK find_dialog(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<DialogSearch*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // A message box is a dialog too, but has no edit field.
    if (std::wstring(name) == L"#32770" && IsWindowVisible(window)
        && (!search->process || process == search->process) && name_box(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Waits up to `seconds` for an open-file dialog of `process` (0: of any), then types `path` and
// accepts it, or cancels without a path. Answers what it found; no dialog when none came.
inline DialogFound answer_open_dialog(DWORD process, std::optional<std::wstring> const& path, int seconds)
{
    DialogFound result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    DialogSearch search { process };
    while (!search.found && std::chrono::steady_clock::now() < deadline) {
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!search.found)
        return result;
    result.dialog = search.found;
    result.owner = GetWindow(search.found, GW_OWNER);
    // The dialog comes forward as it opens; a few seconds are plenty.
    auto front_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(result.in_front = GetForegroundWindow() == search.found)
        && std::chrono::steady_clock::now() < front_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (path) {
        SendMessageW(name_box(search.found), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path->c_str()));
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
            reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
    } else {
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
            reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDCANCEL)));
    }
    return result;
}

}
