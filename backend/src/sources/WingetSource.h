#pragma once

#include <sources/PackageSource.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::sources {

// The Windows Package Manager, through the `winget` program and, when it is usable, the WinGet
// PowerShell module, which serves the installed list, the update list and search as JSON.
class WingetSource final : public PackageSource {
public:
    records::Source kind() const override { return records::Source::Winget; }
    runtime::Task<records::ManagerStatus> detect() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const override;
    runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const override;
    ErrorOr<runner::CommandLine> install_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const override;
};

// Whether the WinGet PowerShell module can be used. Probed once; the answer holds for the whole
// process until reset_winget_module_state. A failed probe counts as an absent module. Never fails.
runtime::Task<bool> winget_module_available();

// Forgets the probe's answer, so that the next use probes again. The winget set-up calls it once
// its run has ended.
void reset_winget_module_state();

// winget's installed list read from its console table. An empty table is an error whose text
// tells whether winget printed anything at all.
runtime::Task<ErrorOr<std::vector<records::Package>>> winget_list_cli();

}
