#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace marl::testing {

// PATH for a case that meets the simulated package managers of sim/: them first, then the
// system's own programs. On Windows they are the simulator's Windows face (the proxies of the
// build's sim-bin/, which hand each call to the relay that scripts/test-windows starts).
std::string simulated_managers_path();

// PATH with every simulated manager but `tool` ("choco"), put in `folder`, so that it cannot be
// started.
std::string simulated_managers_path_without(std::filesystem::path const& folder, std::string_view tool);

// Writes a simulated installer file of the product `name` `version` at `path`, as
// sim/make-installer does: for a name ending in ".msi" a package for the simulated msiexec, else a
// setup program that installs the product when started. On Windows the setup program is the
// simulated managers' proxy with the product's description after it.
void make_simulated_installer(
    std::filesystem::path const& path, std::string_view name, std::string_view version);

}
