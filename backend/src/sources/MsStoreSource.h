#pragma once

#include <sources/PackageSource.h>
#include <sources/WingetParse.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::sources {

// The Microsoft Store, reached through winget's own "msstore" source. It has no installed list and
// no update list of its own, and never uses the WinGet PowerShell module.
class MsStoreSource final : public PackageSource {
public:
    records::Source kind() const override { return records::Source::MsStore; }
    runtime::Task<records::ManagerStatus> detect() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const override;
    runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const override;
    ErrorOr<runner::CommandLine> install_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const override;
};

// A Store search hit: as a winget row, but never installed and without an available version.
std::optional<records::Package> msstore_package_from_row(WingetRow const& row);

}
