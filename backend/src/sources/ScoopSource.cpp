/*
 * Runs Scoop through PowerShell and hands what it prints to the parsers. The reading methods build
 * a script, await run_script and convert the text, passing a failed run on as their error, except
 * detect, which folds it into the status. The install, uninstall and upgrade methods start
 * nothing: they return a command line for the caller to run. Ids and queries pass
 * refuse_option_like before they enter a script.
 */
#include <sources/ScoopSource.h>

#include <sources/OptionGuard.h>

#include <core/Text.h>
#include <runner/Runner.h>
#include <sources/ScoopParse.h>

#include <utility>

namespace marl::sources {

namespace {

constexpr std::string_view POWERSHELL = "powershell";
// The printed word is the answer. SilentlyContinue keeps a missing command from writing an error,
// so the output then lacks 'yes'.
constexpr std::string_view PROBE_SCRIPT = "if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }";
constexpr std::string_view NOT_INSTALLED = "Scoop is not installed";

// `scoop <verb> '<value>'`.
std::string script_with(std::string_view verb, std::string_view value)
{
    // Only the value is quoted; the verb goes in as it stands and must be fixed text, as it is at
    // every call here.
    std::string script = "scoop ";
    script += verb;
    script += ' ';
    script += runner::ps_quote(value);
    return script;
}

runtime::Task<ErrorOr<std::string>> run_script(std::string script)
{
    auto args = runner::powershell_args(script);
    auto output = co_await runner::run_captured(std::string(POWERSHELL), std::move(args));
    if (output.is_error())
        co_return output.release_error();
    // The mark goes before any parser sees the text, since it is not white space and trimming
    // would leave it in front of the first word or the JSON.
    co_return std::string(strip_byte_order_mark(output.value()));
}

ErrorOr<runner::CommandLine> operation(std::string_view verb, std::string const& id)
{
    // Quoting makes the id one PowerShell literal, but Scoop would still read a leading dash as an
    // option, so the check is needed as well.
    if (auto refusal = refuse_option_like("scoop", "package id", id))
        return std::move(*refusal);
    return runner::CommandLine { std::string(POWERSHELL), runner::powershell_args(script_with(verb, id)) };
}

}

runtime::Task<records::ManagerStatus> ScoopSource::detect() const
{
    auto output = co_await run_script(std::string(PROBE_SCRIPT));
    records::ManagerStatus status;
    status.source = records::Source::Scoop;
    // A run that fails and a run without the answer both mean unavailable; the caller gets a
    // status either way.
    status.available = !output.is_error() && output.value().find("yes") != std::string::npos;
    if (!status.available)
        status.detail = std::string(NOT_INSTALLED);
    co_return status;
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ScoopSource::search(std::string query) const
{
    if (auto refusal = refuse_option_like("scoop", "search query", query))
        co_return std::move(*refusal);
    auto output = co_await run_script(script_with("search", query));
    if (output.is_error())
        co_return output.release_error();
    std::vector<records::Package> packages;
    for (auto const& row : parse_scoop_table(output.value())) {
        // Tested before adding, so the list stops at exactly SEARCH_LIMIT packages and later rows
        // are not converted.
        if (packages.size() == SEARCH_LIMIT)
            break;
        if (auto package = scoop_search_hit_from_row(row))
            packages.push_back(std::move(*package));
    }
    co_return std::move(packages);
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ScoopSource::list_installed() const
{
    auto output = co_await run_script("scoop export");
    if (output.is_error())
        co_return output.release_error();
    co_return parse_scoop_export(output.value());
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ScoopSource::list_updates() const
{
    auto output = co_await run_script("scoop status");
    if (output.is_error())
        co_return output.release_error();
    std::vector<records::Package> packages;
    for (auto const& row : parse_scoop_table(output.value())) {
        // Rows that offer no different version convert to none and are dropped here.
        if (auto package = scoop_update_from_row(row))
            packages.push_back(std::move(*package));
    }
    co_return std::move(packages);
}

runtime::Task<ErrorOr<std::optional<records::Package>>> ScoopSource::app_info(std::string id) const
{
    if (auto refusal = refuse_option_like("scoop", "package id", id))
        co_return std::move(*refusal);
    auto output = co_await run_script(script_with("info", id));
    if (output.is_error())
        co_return output.release_error();
    // Output without any value is a success holding none, not an error.
    co_return parse_scoop_info(output.value(), id);
}

ErrorOr<runner::CommandLine> ScoopSource::install_command(std::string const& id) const
{
    return operation("install", id);
}

ErrorOr<runner::CommandLine> ScoopSource::uninstall_command(std::string const& id) const
{
    return operation("uninstall", id);
}

ErrorOr<runner::CommandLine> ScoopSource::upgrade_command(std::string const& id) const
{
    // Scoop's own verb for upgrading an app is "update".
    return operation("update", id);
}

}
