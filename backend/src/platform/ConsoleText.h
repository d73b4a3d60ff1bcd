#pragma once

#include <string>
#include <string_view>

namespace marl::platform {

// What a console program wrote to a pipe, as UTF-8 text. A line that is UTF-8 stays as it is. On
// Windows any other line is read in the OEM code page, the one a hidden console starts with and
// that programs which write in the console's code page use (choco, as every .NET Framework
// program, does); on Linux it has each invalid sequence replaced by U+FFFD.
std::string decode_console_output(std::string_view bytes);

}
