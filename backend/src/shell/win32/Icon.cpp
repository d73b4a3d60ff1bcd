/*
 * Turns PNG bytes into an icon handle, copying them first because the system call takes a buffer
 * it could write to.
 */
#include <shell/win32/Icon.h>

#include <windows.h>

#include <vector>

namespace marl::shell {

void* icon_from_png(std::span<unsigned char const> png)
{
    if (png.empty())
        return nullptr;
    std::vector<BYTE> bytes(png.begin(), png.end());
    return CreateIconFromResourceEx(
        bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
}

}
