/*
 * Takes error texts from the standard library and the last error from errno.
 */
#include <platform/OsError.h>

#include <cerrno>

namespace marl::platform {

std::string os_error_message(std::error_code error)
{
    return error.message();
}

std::error_code last_os_error()
{
    return std::error_code(errno, std::generic_category());
}

}
