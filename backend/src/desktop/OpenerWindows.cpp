#include <desktop/Opener.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace marl::desktop {

// The Win32 helpers below this layer (handles, security, error texts, UTF-16).
using namespace platform;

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
    // The address is the one thing handed over, with no parameters. No message box: the failure
    // is ours to show. The call returns once the handler is started, since the apartment it ran
    // in ends right after it.
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    auto started = ShellExecuteExW(&info);
    // ShellExecuteExW sets the last error when it fails; COM's clean-up may change it.
    auto error = last_os_error();
    if (SUCCEEDED(com))
        CoUninitialize();
    if (!started)
        return Error::formatted(
            ErrorKind::Io, "failed to open {}: {}", checked.value(), os_error_text(error));
    return {};
}

}
