#pragma once

#include <string>
#include <system_error>

namespace marl::platform {

// "No such file or directory (os error 2)": the system's text for an error number, then the number.
std::string os_error_text(int error_number);
std::string os_error_text(std::error_code error);

// The system's text alone, in UTF-8. On Windows a Win32 code (std::system_category) is looked up
// with FormatMessageW, since the standard library's text for it is in the ANSI code page and
// knows no message that holds an insert ("%1 is not a valid Win32 application.").
std::string os_error_message(std::error_code error);

// The calling thread's last system error: errno on Linux, GetLastError() on Windows.
std::error_code last_os_error();

}
