#pragma once

#include <sources/PackageSource.h>

#include <string_view>

namespace marl::sources {

// Scoop, reached only through Windows PowerShell: each operation is one short script around a
// `scoop` command, with every value placed in it as a single-quoted literal.
class ScoopSource final : public PackageSource {
public:
    records::Source kind() const override { return records::Source::Scoop; }
    runtime::Task<records::ManagerStatus> detect() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const override;
    runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const override;
    ErrorOr<runner::CommandLine> install_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const override;
};

}
