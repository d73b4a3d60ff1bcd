/*
 * Tells whether the environment names a display to open windows on; a variable set to nothing
 * counts as unset.
 */
#include <platform/Display.h>

#include <platform/Environment.h>

namespace marl::platform {

std::optional<std::string> missing_display()
{
    for (char const* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        if (auto value = environment_variable(name); value && !value->empty())
            return std::nullopt;
    }
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

}
