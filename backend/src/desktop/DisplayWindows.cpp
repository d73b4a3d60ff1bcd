#include <desktop/Display.h>

#include <windows.h>

namespace marl::desktop {

std::optional<std::string> missing_display()
{
    // A service's window station has no visible desktop: a window made there is never seen.
    USEROBJECTFLAGS flags {};
    HWINSTA station = GetProcessWindowStation();
    if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)
        && !(flags.dwFlags & WSF_VISIBLE))
        return "this session has no visible desktop";
    return std::nullopt;
}

}
