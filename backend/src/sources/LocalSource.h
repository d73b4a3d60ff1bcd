#pragma once

#include <sources/PackageSource.h>

#include <string_view>

namespace marl::sources {

// An installer file the user picked; its id is the file's full path. Nothing here runs a
// program or touches the disk: the only work is turning the path into a command line.
class LocalSource final : public PackageSource {
public:
    records::Source kind() const override { return records::Source::Local; }
    runtime::Task<records::ManagerStatus> detect() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const override;
    runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const override;
    ErrorOr<runner::CommandLine> install_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const override;
};

// Whether the path names a Windows Installer package: ".msi" at its end, in any case,
// white space after it allowed.
bool is_windows_installer(std::string_view path);

}
