#pragma once

#include <core/Error.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::platform {

// The address the opener hands to the system for `address`, as the URL rules serialize it.
// Only "mailto:", "tel:", "http:" and "https:" addresses are opened; anything else fails with
// "not allowed to open {}: only mailto:, tel:, http: and https: addresses are opened".
ErrorOr<std::string> openable_address(std::string_view address);

// The program and arguments that open a checked address: xdg-open with the address as its one
// argument. No shell reads it.
std::vector<std::string> opener_command(std::string const& address);

// Checks the address and starts its opener without waiting for it; the child is reaped when it
// ends. `program` replaces "xdg-open" for tests.
ErrorOr<void> open_address(std::string_view address, std::string const& program = "xdg-open");

}
