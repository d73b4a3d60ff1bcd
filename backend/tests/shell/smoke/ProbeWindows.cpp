// The Windows smoke test's helper, run under Wine beside marl.exe: it finds the program's
// windows by their classes and titles and acts on them as the user would.
//   win_probe box TITLE SECONDS    prints the text of the message box TITLE, then presses OK
//   win_probe tray ITEM SECONDS    opens the tray icon's menu and chooses ITEM (show or quit)
//   win_probe dialog PATH SECONDS  types PATH into the open-file dialog and accepts it ("cancel":
//                                  cancels it); prints whether the dialog had an owner and came
//                                  to the front
//   win_probe session SECONDS      ends the session for the program whose tray icon it finds, as
//                                  the system does: asks each of its top-level windows whether
//                                  the session may end, then tells each that it ends
// Exits 1, with a line saying why, when what it waits for does not come in time.
#include "DialogProbeWindows.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// As the program's tray defines them (shell/win32/Tray.h, platform/NotifyIconWindows.h).
constexpr UINT TRAY_ICON_MESSAGE = WM_APP + 1;
constexpr UINT NOTIFY_ICON_ID = 1;
constexpr wchar_t NOTIFY_ICON_CLASS[] = L"MarlNotifyIcon";
// A message box's text is the static control of this id.
constexpr int MESSAGE_BOX_TEXT = 0xFFFF;

template<class Find> HWND wait_for(Find find, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND window = find())
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

std::string utf8(std::wstring const& text)
{
    int size = WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

int box(wchar_t const* title, int seconds)
{
    HWND found = wait_for(
        [&] {
            HWND window = FindWindowW(L"#32770", title);
            return window && IsWindowVisible(window) ? window : nullptr;
        },
        seconds);
    if (!found) {
        std::fprintf(stderr, "win_probe: no message box appeared\n");
        return 1;
    }
    wchar_t text[4096] = {};
    GetDlgItemTextW(found, MESSAGE_BOX_TEXT, text, static_cast<int>(std::size(text)));
    std::printf("%s\n", utf8(text).c_str());
    std::fflush(stdout);
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

int tray(std::wstring const& item, int seconds)
{
    int downs = item == L"show" ? 1 : item == L"quit" ? 2 : 0;
    if (!downs) {
        std::fprintf(stderr, "win_probe: the menu has no such item\n");
        return 2;
    }
    HWND icon = wait_for([] { return FindWindowW(NOTIFY_ICON_CLASS, nullptr); }, seconds);
    if (!icon) {
        std::fprintf(stderr, "win_probe: no tray icon appeared\n");
        return 1;
    }
    // As the notification area sends a right click (NOTIFYICON_VERSION_4).
    PostMessageW(icon, TRAY_ICON_MESSAGE, MAKEWPARAM(20, 20), MAKELPARAM(WM_CONTEXTMENU, NOTIFY_ICON_ID));
    HWND menu = wait_for(
        [] {
            HWND window = FindWindowW(L"#32768", nullptr);
            return window && IsWindowVisible(window) ? window : nullptr;
        },
        seconds);
    if (!menu) {
        std::fprintf(stderr, "win_probe: the tray menu did not open\n");
        return 1;
    }
    for (int i = 0; i < downs; ++i)
        PostMessageW(icon, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(icon, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
}

struct ProcessWindows {
    DWORD process { 0 };
    std::vector<HWND> windows;
};

BOOL CALLBACK add_window(HWND window, LPARAM data)
{
    auto* found = reinterpret_cast<ProcessWindows*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == found->process)
        found->windows.push_back(window);
    return TRUE;
}

int session(int seconds)
{
    HWND icon = wait_for([] { return FindWindowW(NOTIFY_ICON_CLASS, nullptr); }, seconds);
    if (!icon) {
        std::fprintf(stderr, "win_probe: no tray icon appeared\n");
        return 1;
    }
    ProcessWindows found;
    GetWindowThreadProcessId(icon, &found.process);
    EnumWindows(add_window, reinterpret_cast<LPARAM>(&found));
    UINT timeout = static_cast<UINT>(seconds) * 1000;
    for (HWND window : found.windows) {
        DWORD_PTR answer = TRUE;
        if (SendMessageTimeoutW(
                window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, timeout, &answer)
            && !answer) {
            std::fprintf(stderr, "win_probe: a window held the session up\n");
            return 1;
        }
    }
    // The program may end while it is told: a window gone by then has nothing to answer.
    for (HWND window : found.windows)
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, timeout, nullptr);
    return 0;
}

int dialog(std::wstring const& path, int seconds)
{
    std::optional<std::wstring> typed;
    if (path != L"cancel")
        typed = path;
    auto found = marl::probe::answer_open_dialog(0, typed, seconds);
    if (!found.dialog) {
        std::fprintf(stderr, "win_probe: no open-file dialog appeared\n");
        return 1;
    }
    std::printf("owner=%s front=%s\n", found.owner ? "window" : "none", found.in_front ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}

}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && std::wstring(argv[1]) == L"box")
        return box(argv[2], _wtoi(argv[3]));
    if (argc == 4 && std::wstring(argv[1]) == L"tray")
        return tray(argv[2], _wtoi(argv[3]));
    if (argc == 4 && std::wstring(argv[1]) == L"dialog")
        return dialog(argv[2], _wtoi(argv[3]));
    if (argc == 3 && std::wstring(argv[1]) == L"session")
        return session(_wtoi(argv[2]));
    std::fprintf(stderr,
        "usage: win_probe box TITLE SECONDS | tray show|quit SECONDS | dialog PATH|cancel SECONDS"
        " | session SECONDS\n");
    return 2;
}
