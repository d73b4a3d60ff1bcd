/*
 * Takes either variable, set and not empty, as the sign of a display; no connection to one is
 * tried.
 */
#include <desktop/Display.h>

#include <platform/Environment.h>

namespace marl::desktop {

std::optional<std::string> missing_display()
{
    for (char const* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        if (auto value = platform::environment_variable(name); value && !value->empty())
            return std::nullopt;
    }
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

}
