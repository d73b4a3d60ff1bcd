/*
 * Runs the package managers' own programs for the page. An operation reads its request, builds a
 * command line and hands it to run_operation, which streams the output to the page under the
 * request's operation id and answers the exit code. Install, uninstall and upgrade get their line
 * from the source, while the Scoop commands and the set-up scripts are PowerShell text. The
 * queries about buckets capture the output instead, or look a bucket up, and answer JSON. A
 * request or line that is refused ends the command before a program is started.
 */
#include <commands/OperationCommands.h>

#include <commands/Requests.h>
#include <commands/SetupScripts.h>
#include <core/PageEvents.h>
#include <core/Settings.h>
#include <core/Text.h>
#include <json/Writer.h>
#include <platform/SearchPath.h>
#include <runner/Runner.h>
#include <sources/PackageSource.h>
#include <sources/ScoopBuckets.h>
#include <sources/WingetSource.h>

#include <algorithm>

namespace marl::commands {

namespace {

using Builder = ErrorOr<runner::CommandLine> (sources::PackageSource::*)(std::string const&) const;

runner::CommandLine powershell_line(std::string_view script)
{
    return runner::CommandLine { "powershell", runner::powershell_args(script) };
}

// Takes the application handle by value: the frame outlives the caller's locals once it suspends.
runtime::Task<ErrorOr<std::string>> run_operation(
    std::shared_ptr<AppHandle> app, std::string op_id, runner::CommandLine line)
{
    // Held in a local until this coroutine ends, so it spans the whole run. It has to come before
    // the next statement, which moves the handle away.
    auto running = app->running_operations().begin();
    auto code = co_await runner::run_streaming(std::move(app), std::string(OP_LOG_EVENT), std::move(op_id),
        std::move(line.program), std::move(line.args));
    if (code.is_error())
        co_return code.release_error();
    // The code goes back as a bare JSON number. A program that ran and ended with 1 thus answers 1
    // as a result, not as an error; errors are for runs that gave no code.
    co_return std::to_string(code.value());
}

// The builder is a pointer to the source's method, so the three package commands share this path
// and differ only in the line they ask for.
runtime::Task<ErrorOr<std::string>> package_operation(Context context, Builder builder)
{
    auto request = read_package_operation_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    // A source may refuse to build a line. Its error is then the answer.
    auto line = (sources::source_impl(request->source).*builder)(request->id);
    if (line.is_error())
        co_return line.release_error();
    auto command_line = line.release_value();
    co_return co_await run_operation(context.app, std::move(request->op_id), std::move(command_line));
}

// The script is taken by value so that the coroutine's frame owns it, whatever the caller passed.
runtime::Task<ErrorOr<std::string>> powershell_operation(Context context, std::string script)
{
    auto request = read_operation_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    auto line = powershell_line(script);
    co_return co_await run_operation(context.app, std::move(request->op_id), std::move(line));
}

runtime::Task<ErrorOr<std::string>> bucket_operation(Context context, std::string verb)
{
    auto request = read_bucket_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    auto line = powershell_line(verb + request->name);
    co_return co_await run_operation(context.app, std::move(request->op_id), std::move(line));
}

// Goes through the writer so that quotes and backslashes in a text are escaped. No texts give an
// empty array.
std::string json_strings(std::vector<std::string> const& texts)
{
    std::string out;
    json::Writer writer(out);
    writer.begin_array();
    for (auto const& text : texts)
        writer.string(text);
    writer.end_array();
    return out;
}

// An installer address is spliced into a script, unquoted for Scoop and between single quotes for
// Chocolatey, so it may hold only characters that PowerShell reads as part of a plain word there:
// no blank, quote, "$", "(" or ";" that could end the word or run something.
ErrorOr<std::string> installer_address(Setting setting, std::string_view what)
{
    // Read anew at each set-up, and checked here before it gets near a script.
    auto address = setting_value(setting);
    bool https = address.starts_with("https://");
    // Plain http is taken only for this machine. The colon ends the host name, so a longer name
    // that merely begins with localhost does not match.
    bool loopback = address.starts_with("http://127.0.0.1:") || address.starts_with("http://localhost:");
    // An empty address passes this test, as all_of is true for an empty range; it is the test of
    // the prefix that refuses it.
    bool plain = std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || std::string_view(":/?=&%.-_~+").find(c) != std::string_view::npos;
    });
    if (!(https || loopback) || !plain)
        return Error::formatted("The {} installer address is not a valid https address.", what);
    return address;
}

// Where a set-up script takes the installer's address.
constexpr std::string_view ADDRESS_HOLE = "{url}";
// with_address uses the position from find unchecked, and replacing at npos throws
// std::out_of_range. Checking at compile time keeps a script that lost its hole from failing only
// when a user runs it.
static_assert(SETUP_SCOOP.find(ADDRESS_HOLE) != std::string_view::npos);
static_assert(SETUP_CHOCO.find(ADDRESS_HOLE) != std::string_view::npos);

// The set-up script with the checked installer address in place of its hole.
std::string with_address(std::string_view script, std::string const& address)
{
    std::string text(script);
    // Fills the first hole only; a second one in the same script would stay as it is.
    text.replace(text.find(ADDRESS_HOLE), ADDRESS_HOLE.size(), address);
    return text;
}

}

runtime::Task<ErrorOr<std::string>> install(Context context)
{
    return package_operation(std::move(context), &sources::PackageSource::install_command);
}

runtime::Task<ErrorOr<std::string>> uninstall(Context context)
{
    return package_operation(std::move(context), &sources::PackageSource::uninstall_command);
}

runtime::Task<ErrorOr<std::string>> upgrade(Context context)
{
    return package_operation(std::move(context), &sources::PackageSource::upgrade_command);
}

runtime::Task<ErrorOr<std::string>> winget_update_sources(Context context)
{
    auto request = read_operation_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    // Started directly, without PowerShell, so each argument is an entry of its own and needs no
    // quoting.
    runner::CommandLine line;
    line.program = "winget";
    line.args = { "source", "update" };
    co_return co_await run_operation(context.app, std::move(request->op_id), std::move(line));
}

runtime::Task<ErrorOr<std::string>> scoop_update(Context context)
{
    return powershell_operation(std::move(context), "scoop update");
}

runtime::Task<ErrorOr<std::string>> scoop_cleanup(Context context)
{
    return powershell_operation(std::move(context), "scoop cleanup *");
}

runtime::Task<ErrorOr<std::string>> add_scoop_bucket(Context context)
{
    // The blank at the end matters, since the name is appended as it is: "extras" gives "scoop
    // bucket add extras".
    return bucket_operation(std::move(context), "scoop bucket add ");
}

runtime::Task<ErrorOr<std::string>> remove_scoop_bucket(Context context)
{
    return bucket_operation(std::move(context), "scoop bucket rm ");
}

runtime::Task<ErrorOr<std::string>> scoop_buckets(Context)
{
    // A failed run is parsed as empty text, so the page gets a list and not an error.
    auto output = co_await runner::run_captured("powershell", runner::powershell_args("scoop bucket list"));
    co_return json_strings(sources::parse_scoop_bucket_list(output.is_error() ? "" : output.value()));
}

runtime::Task<ErrorOr<std::string>> scoop_known_buckets(Context)
{
    // A failure is treated as in scoop_buckets.
    auto output = co_await runner::run_captured("powershell", runner::powershell_args("scoop bucket known"));
    co_return json_strings(sources::parse_scoop_known_buckets(output.is_error() ? "" : output.value()));
}

runtime::Task<ErrorOr<std::string>> scoop_needed_bucket(Context context)
{
    auto request = read_needed_bucket_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    auto bucket = sources::find_needed_bucket(request->id);
    // No bucket to name is a normal answer, null for the page.
    if (!bucket)
        co_return std::string("null");
    co_return json::to_json_string(*bucket);
}

runtime::Task<ErrorOr<std::string>> bootstrap_manager(Context context)
{
    auto request = read_bootstrap_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    std::string script;
    // Every case either sets the script or ends the command, so the script is filled in when the
    // switch is left. A new source needs a case here, or an empty script would be run.
    switch (request->source) {
    // This source and Local have no set-up of their own, so the user is told what to do instead.
    case records::Source::MsStore:
        co_return Error::from_string(
            "The Microsoft Store source is part of winget; install winget to use it.");
    case records::Source::Local:
        co_return Error::from_string(
            "The local source has nothing to set up; pick an installer file instead.");
    case records::Source::Winget:
        script = SETUP_WINGET;
        break;
    case records::Source::Scoop: {
        auto address = installer_address(Setting::ScoopInstaller, "Scoop");
        if (address.is_error())
            co_return address.release_error();
        script = with_address(SETUP_SCOOP, address.value());
        break;
    }
    case records::Source::Choco: {
        auto address = installer_address(Setting::ChocoInstaller, "Chocolatey");
        if (address.is_error())
            co_return address.release_error();
        script = with_address(SETUP_CHOCO, address.value());
        break;
    }
    }

    auto line = powershell_line(script);
    // Kept in a local and not returned at once, because the steps below must also follow a run
    // that answered an error: it may have changed the system before it failed.
    auto answer = co_await run_operation(context.app, std::move(request->op_id), std::move(line));
    // The set-up put the manager on the system's PATH, which this process does not see by itself.
    platform::refresh_search_path();
    // Whatever the run gave, the next detection probes the module afresh.
    if (request->source == records::Source::Winget)
        sources::reset_winget_module_state();
    co_return answer;
}

}
