#include <platform/OsError.h>

#include <windows.h>

namespace marl::platform {

std::error_code last_os_error()
{
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}
