/*
 * Decodes captured program output in one pass, whatever its lines hold.
 */
#include <platform/ConsoleText.h>

#include <core/Utf8.h>

namespace marl::platform {

std::string decode_console_output(std::string_view bytes)
{
    return decode_utf8_lossy(bytes);
}

}
