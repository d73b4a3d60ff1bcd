#pragma once

#include <sources/PackageSource.h>

#include <optional>
#include <string_view>
#include <vector>

namespace marl::sources {

// Chocolatey through its `choco` program. Queries use the "-r" limit-output switch, which
// prints one record per line with '|' between the fields.
class ChocoSource final : public PackageSource {
public:
    records::Source kind() const override { return records::Source::Choco; }
    runtime::Task<records::ManagerStatus> detect() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const override;
    runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const override;
    runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const override;
    ErrorOr<runner::CommandLine> install_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const override;
    ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const override;
};

// Every line of `text` that reads as "id|version|...", in output order, not installed.
std::vector<records::Package> choco_lines(std::string_view text, records::Source source);

// One "id|version|..." line; none for a blank line, a line without '|' or an empty id.
std::optional<records::Package> choco_package_line(std::string_view line, records::Source source);

// One "id|installed version|available version|..." line of `choco outdated -r`, as an
// installed package with both versions set (possibly to empty texts); a pinned one (fourth field
// "true") answers none.
std::optional<records::Package> choco_outdated_line(std::string_view line);

}
