#pragma once

#include <core/Error.h>
#include <records/Package.h>
#include <runner/CommandLine.h>
#include <runtime/Task.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::sources {

// What every package source offers. Implementations hold no state, so one instance of each
// serves the whole program and any number of operations may run at once.
class PackageSource {
public:
    virtual ~PackageSource() = default;

    virtual records::Source kind() const = 0;
    // Never fails: a missing manager is a status with `available` false and a detail.
    virtual runtime::Task<records::ManagerStatus> detect() const = 0;
    // At most 60 hits, the first ones in the order the manager printed them.
    virtual runtime::Task<ErrorOr<std::vector<records::Package>>> search(std::string query) const = 0;
    virtual runtime::Task<ErrorOr<std::vector<records::Package>>> list_installed() const = 0;
    virtual runtime::Task<ErrorOr<std::vector<records::Package>>> list_updates() const = 0;
    virtual runtime::Task<ErrorOr<std::optional<records::Package>>> app_info(std::string id) const = 0;
    // The command operations start nothing. They refuse only an id that the manager would read
    // as an option (one beginning with "-"); every other id is passed on unchanged.
    virtual ErrorOr<runner::CommandLine> install_command(std::string const& id) const = 0;
    virtual ErrorOr<runner::CommandLine> uninstall_command(std::string const& id) const = 0;
    virtual ErrorOr<runner::CommandLine> upgrade_command(std::string const& id) const = 0;
};

inline constexpr std::size_t SEARCH_LIMIT = 60;

// The fixed table of the five implementations, indexed by the source's number.
PackageSource const& source_impl(records::Source source);

}
