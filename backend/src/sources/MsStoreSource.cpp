/*
 * Reaches the Microsoft Store by running winget against its "msstore" source and reading the
 * printed table or details. The shared winget helpers do the running and parsing; the code here
 * picks the arguments and marks the results as Store packages. Search and app_info check the
 * caller's text before starting winget, and pass on a failed run as its error. The command
 * operations only build command lines.
 */
#include <sources/MsStoreSource.h>

#include <sources/OptionGuard.h>
#include <sources/Winget.h>

#include <runner/Runner.h>

#include <string_view>
#include <utility>

namespace marl::sources {

std::optional<records::Package> msstore_package_from_row(WingetRow const& row)
{
    // A row without an id could not be installed or looked up later, so it gives no package.
    if (row.id.empty())
        return std::nullopt;
    // The id stands in for a missing name, so the package has something to show.
    auto package
        = records::new_package(row.id, row.name.empty() ? row.id : row.name, records::Source::MsStore);
    if (!row.version.empty())
        package.version = row.version;
    return package;
}

runtime::Task<records::ManagerStatus> MsStoreSource::detect() const
{
    // The Store is available exactly when winget answers; no Store query is made here.
    auto const answers = co_await winget_answers();
    if (!answers)
        co_return records::ManagerStatus { records::Source::MsStore, false, false,
            "Microsoft Store search needs winget (ships with Windows 11)" };
    co_return records::ManagerStatus { records::Source::MsStore, true, false, std::nullopt };
}

runtime::Task<ErrorOr<std::vector<records::Package>>> MsStoreSource::search(std::string query) const
{
    if (auto refusal = refuse_option_like("winget", "search query", query))
        co_return std::move(*refusal);
    // "--source msstore" keeps hits from winget's other sources out, and the agreement switch
    // keeps winget from stopping at a question.
    std::vector<std::string> args { "search", "--query", query, "--source", "msstore",
        "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    std::vector<records::Package> packages;
    for (auto const& row : parse_winget_table(output.value())) {
        // Tested against the packages kept, not the rows read, so rows without an id do not count
        // towards the limit and parsing stops mattering after the 60th hit.
        if (packages.size() == SEARCH_LIMIT)
            break;
        if (auto package = msstore_package_from_row(row))
            packages.push_back(std::move(*package));
    }
    co_return packages;
}

runtime::Task<ErrorOr<std::vector<records::Package>>> MsStoreSource::list_installed() const
{
    co_return std::vector<records::Package> {};
}

runtime::Task<ErrorOr<std::vector<records::Package>>> MsStoreSource::list_updates() const
{
    co_return std::vector<records::Package> {};
}

runtime::Task<ErrorOr<std::optional<records::Package>>> MsStoreSource::app_info(std::string id) const
{
    if (auto refusal = refuse_option_like("winget", "package id", id))
        co_return std::move(*refusal);
    // "-e" asks for an exact match, so an id that is merely part of another one does not bring up
    // the wrong package.
    std::vector<std::string> args { "show", "--id", id, "-e", "--source", "msstore",
        "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    // The parser is shared with winget's other packages, so the source is set here whenever it
    // found one; otherwise the empty answer goes back as it is.
    auto package = parse_winget_show(output.value(), id);
    if (package)
        package->source = records::Source::MsStore;
    co_return package;
}

ErrorOr<runner::CommandLine> MsStoreSource::install_command(std::string const& id) const
{
    return winget_package_command("install", id,
        { "--source", "msstore", "--accept-package-agreements", "--accept-source-agreements" });
}

ErrorOr<runner::CommandLine> MsStoreSource::uninstall_command(std::string const& id) const
{
    // Unlike install and upgrade, this names no source and accepts no package agreement, since
    // nothing is fetched from the Store.
    return winget_package_command("uninstall", id, { "--accept-source-agreements" });
}

ErrorOr<runner::CommandLine> MsStoreSource::upgrade_command(std::string const& id) const
{
    return winget_package_command("upgrade", id,
        { "--source", "msstore", "--accept-package-agreements", "--accept-source-agreements" });
}

}
