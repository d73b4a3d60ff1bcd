#include <platform/NotifyIconWindows.h>

#include <platform/Utf16.h>

#include <algorithm>

namespace marl::platform {

void copy_to_field(std::string_view text, std::span<wchar_t> field)
{
    if (field.empty())
        return;
    auto wide = to_utf16(text);
    std::u16string_view units;
    if (!wide.is_error())
        units = wide.value();
    auto length = std::min(units.size(), field.size() - 1);
    // Half a pair would show as a stray box; the character goes as a whole.
    if (length < units.size() && length > 0 && units[length - 1] >= 0xD800 && units[length - 1] <= 0xDBFF)
        --length;
    for (std::size_t i = 0; i < length; ++i)
        field[i] = static_cast<wchar_t>(units[i]);
    field[length] = L'\0';
}

HWND find_notify_icon_window()
{
    // Another instance (one starting while this one ends) has a window of the class too.
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, NOTIFY_ICON_WINDOW_CLASS, nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

}
