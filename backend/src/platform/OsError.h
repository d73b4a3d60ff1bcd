#pragma once

#include <string>
#include <system_error>

namespace marl::platform {

// "No such file or directory (os error 2)": the system's text for an error number, then the number.
std::string os_error_text(int error_number);
std::string os_error_text(std::error_code error);

// The calling thread's last system error: errno on Linux, GetLastError() on Windows.
std::error_code last_os_error();

}
