#include "SystemTexts.h"

#include <platform/OsError.h>

#include <windows.h>

#include <cerrno>

namespace marl::curated::test {

namespace {

std::string windows_text(DWORD code)
{
    return platform::os_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

}

SystemTexts const& system_texts()
{
    static SystemTexts const texts {
        .empty_path = windows_text(ERROR_PATH_NOT_FOUND),
        .address_as_path = windows_text(ERROR_INVALID_NAME),
        // The file layer refuses a folder it opened with the C library's number.
        .folder_read = platform::os_error_text(EISDIR),
        .folder_replaced = windows_text(ERROR_ACCESS_DENIED),
        .folder_deleted = windows_text(ERROR_ACCESS_DENIED),
        .folder_below_a_file = windows_text(ERROR_PATH_NOT_FOUND),
    };
    return texts;
}

}
