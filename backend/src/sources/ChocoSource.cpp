/*
 * Runs `choco` for the queries and turns its output into package records, going from text to
 * lines, from lines to '|'-separated fields, and from fields to packages. Install, uninstall and
 * upgrade only build a command line and leave the running to the caller. An id or search query
 * passes refuse_option_like before it enters an argument list. A failed run comes back as its
 * error, except in detect, which turns it into a status. Lines that do not read as a record are
 * dropped silently, so stray output does not fail a query.
 */
#include <sources/ChocoSource.h>

#include <sources/OptionGuard.h>

#include <core/Text.h>
#include <runner/Runner.h>

#include <utility>

namespace marl::sources {

namespace {

constexpr std::string_view CHOCO = "choco";
constexpr std::string_view NOT_INSTALLED = "Chocolatey is not installed";

// Cuts at each '|' and keeps empty fields, so "git|2.40.0|" gives "git", "2.40.0" and "". The
// answer has at least one field, and at least two when the line holds a '|'. The fields are views
// into the caller's text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (true) {
        auto const bar = line.find('|');
        // Without a further '|', `bar` is npos and substr takes the whole rest, so the last field
        // is stored before the return.
        fields.push_back(line.substr(0, bar));
        if (bar == std::string_view::npos)
            return fields;
        line.remove_prefix(bar + 1);
    }
}

// Shared by the three command operations. The id is checked here, while `verb` is a fixed word
// from the caller and is not. "-y" answers the confirmation prompts in advance.
ErrorOr<runner::CommandLine> operation(std::string_view verb, std::string const& id)
{
    // "/" is listed beside "-" because an argument beginning with it may also be read as an option
    // by `choco`.
    if (auto refusal = refuse_option_like("choco", "package id", id, "-/"))
        return std::move(*refusal);
    return runner::CommandLine { std::string(CHOCO), { std::string(verb), id, "-y", "--no-progress" } };
}

}

runtime::Task<records::ManagerStatus> ChocoSource::detect() const
{
    std::vector<std::string> args { "--version" };
    auto result = co_await runner::run_checked(std::string(CHOCO), std::move(args));
    records::ManagerStatus status;
    status.source = records::Source::Choco;
    // Any error from the run counts as not installed; the error's own text is not passed on.
    status.available = !result.is_error();
    if (result.is_error())
        status.detail = std::string(NOT_INSTALLED);
    co_return status;
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ChocoSource::search(std::string query) const
{
    if (auto refusal = refuse_option_like("choco", "search query", query, "-/"))
        co_return std::move(*refusal);
    std::vector<std::string> args { "search", query, "-r" };
    auto output = co_await runner::run_captured(std::string(CHOCO), std::move(args));
    if (output.is_error())
        co_return output.release_error();
    auto packages = choco_lines(output.value(), records::Source::Choco);
    // The cut comes after parsing, so skipped lines do not use up the limit: 75 records give the
    // first 60.
    if (packages.size() > SEARCH_LIMIT)
        packages.resize(SEARCH_LIMIT);
    co_return std::move(packages);
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ChocoSource::list_installed() const
{
    std::vector<std::string> args { "list", "-r" };
    auto output = co_await runner::run_captured(std::string(CHOCO), std::move(args));
    if (output.is_error())
        co_return output.release_error();
    auto packages = choco_lines(output.value(), records::Source::Choco);
    // choco_lines also serves search and leaves `installed` alone, so the flag is set here.
    for (auto& package : packages)
        package.installed = true;
    co_return std::move(packages);
}

runtime::Task<ErrorOr<std::vector<records::Package>>> ChocoSource::list_updates() const
{
    std::vector<std::string> args { "outdated", "-r" };
    auto output = co_await runner::run_captured(std::string(CHOCO), std::move(args));
    if (output.is_error())
        co_return output.release_error();
    std::vector<records::Package> packages;
    // Uses its own line reader because the third field is the available version and the fourth
    // tells whether the package is pinned; `installed` is set there too.
    for (auto line : split_lines(output.value())) {
        if (auto package = choco_outdated_line(line))
            packages.push_back(std::move(*package));
    }
    co_return std::move(packages);
}

runtime::Task<ErrorOr<std::optional<records::Package>>> ChocoSource::app_info(std::string id) const
{
    if (auto refusal = refuse_option_like("choco", "package id", id, "-/"))
        co_return std::move(*refusal);
    std::vector<std::string> args { "search", id, "--exact", "-r" };
    auto output = co_await runner::run_captured(std::string(CHOCO), std::move(args));
    if (output.is_error())
        co_return output.release_error();
    auto packages = choco_lines(output.value(), records::Source::Choco);
    // No matching record is a successful empty answer, not an error.
    if (packages.empty())
        co_return std::optional<records::Package> {};
    co_return std::optional<records::Package> { std::move(packages.front()) };
}

ErrorOr<runner::CommandLine> ChocoSource::install_command(std::string const& id) const
{
    return operation("install", id);
}

ErrorOr<runner::CommandLine> ChocoSource::uninstall_command(std::string const& id) const
{
    return operation("uninstall", id);
}

ErrorOr<runner::CommandLine> ChocoSource::upgrade_command(std::string const& id) const
{
    return operation("upgrade", id);
}

std::vector<records::Package> choco_lines(std::string_view text, records::Source source)
{
    std::vector<records::Package> packages;
    for (auto line : split_lines(text)) {
        if (auto package = choco_package_line(line, source))
            packages.push_back(std::move(*package));
    }
    return packages;
}

std::optional<records::Package> choco_package_line(std::string_view line, records::Source source)
{
    line = trim_white_space(line);
    // The test for '|' is what makes reading fields[1] below valid.
    if (line.empty() || line.find('|') == std::string_view::npos)
        return std::nullopt;
    auto const fields = split_fields(line);
    auto const id = trim_white_space(fields[0]);
    if (id.empty())
        return std::nullopt;
    // The line carries no separate title, so the id is also the name.
    auto package = records::new_package(std::string(id), std::string(id), source);
    // An empty version field, as in "git|", does not replace what new_package set.
    if (auto const version = trim_white_space(fields[1]); !version.empty())
        package.version = std::string(version);
    return package;
}

std::optional<records::Package> choco_outdated_line(std::string_view line)
{
    line = trim_white_space(line);
    if (line.empty() || line.find('|') == std::string_view::npos)
        return std::nullopt;
    auto const fields = split_fields(line);
    // Both versions are required. The fourth field is optional, and a line without it counts as
    // not pinned.
    if (fields.size() < 3)
        return std::nullopt;
    auto const id = trim_white_space(fields[0]);
    if (id.empty())
        return std::nullopt;
    // A pinned package is held at its version: `choco upgrade` leaves it alone, so it is no update.
    if (fields.size() > 3 && equals_ignoring_ascii_case(trim_white_space(fields[3]), "true"))
        return std::nullopt;
    // "git|2.40.0|2.41.0|false" becomes the package "git" at version 2.40.0 with 2.41.0 available.
    auto package = records::new_package(std::string(id), std::string(id), records::Source::Choco);
    package.version = std::string(trim_white_space(fields[1]));
    package.available_version = std::string(trim_white_space(fields[2]));
    package.installed = true;
    return package;
}

}
