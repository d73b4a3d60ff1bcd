#pragma once

// The Linux opener's own pieces, for its tests.

#include <core/Error.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::desktop {

// The program and arguments that open a checked address: xdg-open with the address as its one
// argument. No shell reads it.
std::vector<std::string> opener_command(std::string const& address);

// open_address with `program` in place of xdg-open.
ErrorOr<void> open_address_with(std::string_view address, std::string const& program);

}
