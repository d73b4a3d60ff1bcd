/*
 * Answers package questions by running winget or a PowerShell script that uses the WinGet module,
 * and turns the printed text into package records. Search, the installed list and the update list
 * first ask winget_module_available, whose remembered answer is the one state shared between
 * calls. With the module they read JSON, without it winget's console table. Search and the
 * installed list also turn to winget when the module yields no packages. The installed list then
 * gets registry details added, while the install, uninstall and upgrade methods only build a
 * command line for the caller.
 */
#include <sources/WingetSource.h>

#include <sources/OptionGuard.h>
#include <sources/Winget.h>

#include <core/Text.h>
#include <records/NameOrder.h>
#include <runner/Runner.h>
#include <runtime/Runtime.h>
#include <sources/RegistryScan.h>
#include <sources/WingetParse.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

namespace marl::sources {

namespace {

constexpr std::string_view POWERSHELL = "powershell";

// Prints "yes" only when the module loads and has the command that the later scripts need. The
// empty catch turns a failed import into output without that word, which winget_module_available
// reads as absent.
constexpr std::string_view PROBE_SCRIPT
    = "try { Import-Module Microsoft.WinGet.Client -ErrorAction Stop; if (Get-Command Get-WinGetPackage "
      "-ErrorAction SilentlyContinue) { 'yes' } } catch { }";
// InstalledVersion is put out as Version, so that the JSON of all three scripts carries the
// version under one key.
constexpr std::string_view INSTALLED_SCRIPT
    = "Get-WinGetPackage | ForEach-Object { [pscustomobject]@{ Name=$_.Name; Id=$_.Id; "
      "Version=$_.InstalledVersion; Source=$_.Source } } | ConvertTo-Json -Depth 3";
// The @() wrapper makes a list even of a single version. Without it, [0] on the string "2.1" would
// give the character "2".
constexpr std::string_view UPDATES_SCRIPT
    = "Get-WinGetPackage | Where-Object IsUpdateAvailable | ForEach-Object { [pscustomobject]@{ "
      "Name=$_.Name; "
      "Id=$_.Id; Version=$_.InstalledVersion; Available=(@($_.AvailableVersions)[0]) } } | ConvertTo-Json "
      "-Depth 3";
// The quoted query goes between head and tail. The space that ends the head and the one that
// starts the tail keep it a separate argument.
constexpr std::string_view SEARCH_SCRIPT_HEAD = "Find-WinGetPackage -Query ";
constexpr std::string_view SEARCH_SCRIPT_TAIL = " -Source winget | ForEach-Object { [pscustomobject]@{ "
                                                "Name=$_.Name; Id=$_.Id; Version=$_.Version } } | "
                                                "ConvertTo-Json -Depth 3";

constexpr std::string_view NO_TABLE_MESSAGE
    = "Couldn't read winget's installed list (this can happen on non-English Windows). Install the WinGet "
      "PowerShell module in Settings → Sources for reliable results.";
constexpr std::string_view NO_OUTPUT_MESSAGE
    = "winget returned no output. It may be an older version; updating App Installer can help.";

// Unknown means that the next caller has to probe; the other two values answer without starting
// PowerShell.
enum class ModuleState : std::uint8_t {
    Unknown,
    Absent,
    Present,
};

// The one piece of state of all the sources: probing starts PowerShell and loads the module, far
// too slow to repeat per request. Concurrent first calls may each probe; the last answer stays.
std::atomic<ModuleState>& module_state()
{
    // Being local to the function, the state is set up once on first use, even when several
    // threads arrive together.
    static std::atomic<ModuleState> state { ModuleState::Unknown };
    return state;
}

// The script is taken by value so that the coroutine owns its text while it is suspended.
runtime::Task<ErrorOr<std::string>> run_script(std::string script)
{
    auto args = runner::powershell_args(script);
    co_return co_await runner::run_captured(std::string(POWERSHELL), std::move(args));
}

// The registry read blocks, so it runs on the run time's blocking pool; no worker waits on it.
runtime::Task<std::map<std::string, ArpDetails>> read_registry_details()
{
    auto read = [] { return read_arp_details(); };
    co_return co_await runtime::run_blocking(std::move(read));
}

bool is_arp_id(records::Package const& package)
{
    return package.id.starts_with("ARP\\");
}

// Fills publisher and install folder of the "ARP\" entries from the registry, which winget's table
// does not show. Reading the registry blocks, so it runs off the worker threads.
runtime::Task<std::vector<records::Package>> with_registry_details(std::vector<records::Package> packages)
{
    // Without a registry entry in the list there is nothing to fill in, so the registry is not
    // read at all.
    if (std::none_of(packages.begin(), packages.end(), is_arp_id))
        co_return packages;

    std::map<std::string, ArpDetails> details;
    try {
        details = co_await read_registry_details();
    } catch (...) {
        // A registry read that ends without an answer leaves the packages as they are.
    }
    for (auto& package : packages) {
        if (!is_arp_id(package))
            continue;
        // Keyed as the registry scan keys its subkeys.
        auto const subkey = std::string_view(package.id).substr(package.id.rfind('\\') + 1);
        // The key is the part after the last backslash: "ARP\A\Foo" is looked up by "Foo", trimmed
        // and passed through lower_name. The backslash is sure to be found, because is_arp_id
        // demands one.
        auto const found = details.find(records::lower_name(trim_white_space(subkey)));
        if (found == details.end())
            continue;
        // Each field is replaced only when the registry has a value, so a missing one does not
        // erase what the package already carries.
        if (found->second.publisher)
            package.publisher = found->second.publisher;
        if (found->second.install_location)
            package.install_location = found->second.install_location;
    }
    co_return packages;
}

// The size test matters: resize on a shorter list would pad it with empty packages.
void keep_search_limit(std::vector<records::Package>& packages)
{
    if (packages.size() > SEARCH_LIMIT)
        packages.resize(SEARCH_LIMIT);
}

}

runtime::Task<bool> winget_module_available()
{
    // Relaxed order is enough, since the flag stands alone and no other data is published through
    // it.
    switch (module_state().load(std::memory_order_relaxed)) {
    case ModuleState::Present:
        co_return true;
    case ModuleState::Absent:
        co_return false;
    case ModuleState::Unknown:
        break;
    }
    auto output = co_await run_script(std::string(PROBE_SCRIPT));
    // Looking for the word anywhere in the output tolerates line ends and other text around it.
    bool const present = !output.is_error() && output.value().find("yes") != std::string::npos;
    module_state().store(present ? ModuleState::Present : ModuleState::Absent, std::memory_order_relaxed);
    co_return present;
}

void reset_winget_module_state()
{
    module_state().store(ModuleState::Unknown, std::memory_order_relaxed);
}

runtime::Task<ErrorOr<std::vector<records::Package>>> winget_list_cli()
{
    // The flag accepts the source agreements up front, as nobody is there to answer a prompt in a
    // captured run.
    std::vector<std::string> args { "list", "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    auto packages = winget_table_packages(output.value(), Installed::Yes);
    // A list without rows is taken as unreadable output, not as a machine without software.
    if (!packages.empty())
        co_return packages;
    // Output of blank lines alone trims to nothing and counts as no output; any other text gives
    // the message about an unreadable table.
    bool const printed = !trim_white_space(output.value()).empty();
    co_return Error::from_string(std::string(printed ? NO_TABLE_MESSAGE : NO_OUTPUT_MESSAGE));
}

runtime::Task<records::ManagerStatus> WingetSource::detect() const
{
    // winget is asked first, so that PowerShell is not started for the module probe when winget
    // itself does not answer.
    auto const answers = co_await winget_answers();
    if (!answers)
        co_return records::ManagerStatus { records::Source::Winget, false, false, "winget is not available" };
    if (co_await winget_module_available())
        co_return records::ManagerStatus { records::Source::Winget, true, false, std::nullopt };
    // winget works here but the module is missing, the one case that sets the last flag and gives
    // a hint instead of a failure text.
    co_return records::ManagerStatus { records::Source::Winget, true, true,
        "Optional: install the WinGet PowerShell module for faster results" };
}

runtime::Task<ErrorOr<std::vector<records::Package>>> WingetSource::search(std::string query) const
{
    // The check stands before the choice of path, so a query is refused the same way with and
    // without the module.
    if (auto refusal = refuse_option_like("winget", "search query", query))
        co_return std::move(*refusal);

    if (co_await winget_module_available()) {
        std::string script(SEARCH_SCRIPT_HEAD);
        // The query becomes part of PowerShell source text here, so it must go through ps_quote.
        script += runner::ps_quote(query);
        script += SEARCH_SCRIPT_TAIL;
        // A failed PowerShell run only means winget's own search has to answer.
        auto output = co_await run_script(std::move(script));
        if (!output.is_error()) {
            auto packages = packages_from_json(output.value(), Installed::No);
            // No hits and unreadable JSON look the same here, and both go on to winget's own
            // search.
            if (!packages.empty()) {
                keep_search_limit(packages);
                co_return packages;
            }
        }
    }

    std::vector<std::string> args { "search", "--query", query, "--source", "winget",
        "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    // An empty result is a valid answer to a search, unlike in winget_list_cli.
    auto packages = winget_table_packages(output.value(), Installed::No);
    keep_search_limit(packages);
    co_return packages;
}

runtime::Task<ErrorOr<std::vector<records::Package>>> WingetSource::list_installed() const
{
    std::vector<records::Package> packages;
    if (co_await winget_module_available()) {
        auto output = co_await run_script(std::string(INSTALLED_SCRIPT));
        // A failed script ends the call with its error; only an empty result goes on to winget.
        if (output.is_error())
            co_return output.release_error();
        packages = packages_from_json(output.value(), Installed::Yes);
    }
    // Reached with an empty list both when the module is absent and when its answer held no
    // packages.
    if (packages.empty()) {
        auto listed = co_await winget_list_cli();
        if (listed.is_error())
            co_return listed.release_error();
        packages = listed.release_value();
    }
    co_return co_await with_registry_details(std::move(packages));
}

runtime::Task<ErrorOr<std::vector<records::Package>>> WingetSource::list_updates() const
{
    if (co_await winget_module_available()) {
        auto output = co_await run_script(std::string(UPDATES_SCRIPT));
        if (output.is_error())
            co_return output.release_error();
        // An empty answer from the module means no updates; winget's table is not asked.
        co_return packages_from_json(output.value(), Installed::Yes);
    }
    // Without a package name, `winget upgrade` lists the available updates and installs nothing.
    std::vector<std::string> args { "upgrade", "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    co_return winget_table_packages(output.value(), Installed::Yes);
}

runtime::Task<ErrorOr<std::optional<records::Package>>> WingetSource::app_info(std::string id) const
{
    if (auto refusal = refuse_option_like("winget", "package id", id))
        co_return std::move(*refusal);
    // Registry entries and MSIX packages have no manifest that `winget show` could find.
    if (id.starts_with("ARP\\") || id.starts_with("MSIX\\"))
        co_return std::optional<records::Package> {};
    // With -e the id has to match in full, so "Foo.Bar" does not also find "Foo.BarBaz".
    std::vector<std::string> args { "show", "--id", id, "-e", "--accept-source-agreements" };
    auto output = co_await run_winget(std::move(args));
    if (output.is_error())
        co_return output.release_error();
    co_return parse_winget_show(output.value(), id);
}

ErrorOr<runner::CommandLine> WingetSource::install_command(std::string const& id) const
{
    return winget_package_command(
        "install", id, { "--silent", "--accept-package-agreements", "--accept-source-agreements" });
}

// The package agreements flag is left out, as `winget uninstall` does not take it.
ErrorOr<runner::CommandLine> WingetSource::uninstall_command(std::string const& id) const
{
    return winget_package_command("uninstall", id, { "--silent", "--accept-source-agreements" });
}

// An upgrade installs a new package version, so it needs the same agreement flags as an install.
ErrorOr<runner::CommandLine> WingetSource::upgrade_command(std::string const& id) const
{
    return winget_package_command(
        "upgrade", id, { "--silent", "--accept-package-agreements", "--accept-source-agreements" });
}

}
