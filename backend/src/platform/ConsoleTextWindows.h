#pragma once

#include <string>
#include <string_view>

namespace marl::platform {

// decode_console_output with the lines that are not UTF-8 read in `code_page`.
std::string decode_console_output(std::string_view bytes, unsigned code_page);

}
