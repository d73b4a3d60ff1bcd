#pragma once

#include <optional>
#include <string>

namespace marl::desktop {

// Why this session cannot show the program's window ("neither DISPLAY nor WAYLAND_DISPLAY is
// set"), or nothing when it can.
std::optional<std::string> missing_display();

}
