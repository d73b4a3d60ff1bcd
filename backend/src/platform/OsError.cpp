/*
 * Formats a system error as its text and number; a bare number is taken as an errno value.
 */
#include <platform/OsError.h>

#include <fmt/format.h>

namespace marl::platform {

std::string os_error_text(int error_number)
{
    return os_error_text(std::error_code(error_number, std::generic_category()));
}

std::string os_error_text(std::error_code error)
{
    return fmt::format("{} (os error {})", os_error_message(error), error.value());
}

}
