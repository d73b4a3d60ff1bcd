#pragma once

#include <core/Error.h>

#include <string>
#include <string_view>

namespace marl::desktop {

// The address the opener hands to the system for `address`, as the URL rules serialize it.
// Only "mailto:", "tel:", "http:" and "https:" addresses are opened; anything else fails with
// "not allowed to open {}: only mailto:, tel:, http: and https: addresses are opened".
ErrorOr<std::string> openable_address(std::string_view address);

// Checks the address and hands it to the system's opener without waiting for it: on Linux
// xdg-open with the address as its one argument (no shell reads it), on Windows the shell's
// "open" verb for the address (ShellExecuteW). Fails with the refusal above, or "failed to run
// `{}`: {}" / "failed to open {}: {}" with the system's text.
ErrorOr<void> open_address(std::string_view address);

}
