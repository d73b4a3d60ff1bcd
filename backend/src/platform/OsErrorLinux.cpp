#include <platform/OsError.h>

#include <cerrno>

namespace marl::platform {

std::error_code last_os_error()
{
    return std::error_code(errno, std::generic_category());
}

}
