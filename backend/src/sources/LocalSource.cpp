/*
 * Turns the path of an installer file into the command line that starts it, through msiexec for a
 * Windows Installer package and directly otherwise. There is no catalog behind it, so the queries
 * succeed with empty answers instead of failing.
 */
#include <sources/LocalSource.h>

#include <core/Text.h>
#include <records/NameOrder.h>

#include <cstdint>

namespace marl::sources {

namespace {

// A Windows Installer package goes to msiexec with `flag`; any other file is started itself.
runner::CommandLine installer_command(std::string_view flag, std::string const& path)
{
    // "C:\a.msi" with "/i" gives msiexec the arguments "/i" and "C:\a.msi". For any other file the
    // path is the program and `flag` is not used.
    if (is_windows_installer(path))
        return runner::CommandLine { "msiexec", { std::string(flag), path } };
    return runner::CommandLine { path, {} };
}

}

bool is_windows_installer(std::string_view path)
{
    // Only the end is tested, so trimming both ends answers the same as trimming the end.
    auto const lowered = records::lower_name(path);
    // "C:\Setup.MSI " is lowered and trimmed to "c:\setup.msi" and matches. The copy serves the
    // test only; the command line gets the path as given.
    return trim_white_space(lowered).ends_with(".msi");
}

runtime::Task<records::ManagerStatus> LocalSource::detect() const
{
    records::ManagerStatus status;
    status.source = records::Source::Local;
    // No manager program is needed, so there is nothing to look for.
    status.available = true;
    co_return status;
}

runtime::Task<ErrorOr<std::vector<records::Package>>> LocalSource::search(std::string) const
{
    co_return std::vector<records::Package> {};
}

runtime::Task<ErrorOr<std::vector<records::Package>>> LocalSource::list_installed() const
{
    co_return std::vector<records::Package> {};
}

runtime::Task<ErrorOr<std::vector<records::Package>>> LocalSource::list_updates() const
{
    co_return std::vector<records::Package> {};
}

runtime::Task<ErrorOr<std::optional<records::Package>>> LocalSource::app_info(std::string) const
{
    co_return std::optional<records::Package> {};
}

ErrorOr<runner::CommandLine> LocalSource::install_command(std::string const& path) const
{
    return installer_command("/i", path);
}

ErrorOr<runner::CommandLine> LocalSource::uninstall_command(std::string const& path) const
{
    return installer_command("/x", path);
}

ErrorOr<runner::CommandLine> LocalSource::upgrade_command(std::string const& path) const
{
    // An upgrade is an install of the picked file, so a ".msi" gets "/i" here as well.
    return install_command(path);
}

}
