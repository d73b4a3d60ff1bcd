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
        // Wine takes the address for a path whose folders are missing.
        .address_as_path = windows_text(ERROR_PATH_NOT_FOUND),
        // The file layer refuses a folder it opened with the C library's number.
        .folder_read = platform::os_error_text(EISDIR),
        .folder_replaced = windows_text(ERROR_ACCESS_DENIED),
        .folder_deleted = windows_text(ERROR_ACCESS_DENIED),
        // The C++ library makes folders with the C library's numbers.
        .folder_below_a_file = platform::os_error_text(ENOTDIR),
        .file_below_a_file = windows_text(ERROR_PATH_NOT_FOUND),
    };
    return texts;
}

// A drive letter reads as an address's scheme, which the address parser lower-cases.
std::string path_as_address_text(std::string const& path)
{
    auto address = path;
    if (!address.empty() && address[0] >= 'A' && address[0] <= 'Z')
        address[0] = static_cast<char>(address[0] - 'A' + 'a');
    return "builder error for url (" + address + ")";
}

bool variables_hold_any_bytes()
{
    return false;
}

}
