#include <desktop/Opener.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace marl::desktop {

namespace {

// The shell puts the address into its handler's command line ("handler.exe" "%1", or unquoted):
// a quote, a backslash before one, or a blank there would end the argument and start another.
// The URL rules leave them in mailto: and tel: addresses; percent-encoded, they mean the same.
std::string command_line_safe(std::string_view address)
{
    std::string safe;
    for (char c : address) {
        if (c == '"')
            safe += "%22";
        else if (c == '\\')
            safe += "%5C";
        else if (c == ' ')
            safe += "%20";
        else
            safe += c;
    }
    return safe;
}

}

ErrorOr<void> open_address(std::string_view address)
{
    auto checked = openable_address(address);
    if (checked.is_error())
        return checked.release_error();
    auto wide = to_utf16(command_line_safe(checked.value()));
    if (wide.is_error())
        return Error::formatted(ErrorKind::InvalidArgument, "failed to open {}: not UTF-8", checked.value());
    std::wstring target(wide->begin(), wide->end());
    // The handler that the shell finds for the scheme may use COM; the call may come from any
    // thread, so this one gets an apartment for the call if it has none yet.
    auto com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Above 32 means started; the address is the one thing handed over, with no parameters.
    auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    auto error = last_os_error();
    if (SUCCEEDED(com))
        CoUninitialize();
    if (started <= 32)
        return Error::formatted(
            ErrorKind::Io, "failed to open {}: {}", checked.value(), os_error_text(error));
    return {};
}

}
