/*
 * Starts winget for version checks and captured output, and builds its package command lines
 * without running them.
 */
#include <sources/Winget.h>

#include <runner/Runner.h>
#include <sources/OptionGuard.h>

#include <iterator>
#include <string_view>
#include <utility>

namespace marl::sources {

namespace {

constexpr std::string_view WINGET = "winget";

}

runtime::Task<bool> winget_answers()
{
    std::vector<std::string> args { "--version" };
    auto version = co_await runner::run_checked(std::string(WINGET), std::move(args));
    // Any error of the run counts as winget not being there; its cause is dropped.
    co_return !version.is_error();
}

runtime::Task<ErrorOr<std::string>> run_winget(std::vector<std::string> args)
{
    co_return co_await runner::run_captured(std::string(WINGET), std::move(args));
}

ErrorOr<runner::CommandLine> winget_package_command(
    std::string_view verb, std::string const& id, std::vector<std::string> options)
{
    // Checked before the arguments are built, because the id stands as an argument of its own
    // after "--id".
    if (auto refusal = refuse_option_like(WINGET, "package id", id))
        return std::move(*refusal);
    std::vector<std::string> args { std::string(verb), "--id", id, "-e" };
    // The caller's options follow the id and "-e", in the order given.
    args.insert(args.end(), std::make_move_iterator(options.begin()), std::make_move_iterator(options.end()));
    return runner::CommandLine { std::string(WINGET), std::move(args) };
}

}
