/*
 * Searches a command's program path, then its arguments, then its environment entries for a NUL,
 * and answers an error for the first one found, naming it only by its position.
 */
#include <runner/NulCheck.h>

#include <fmt/format.h>

namespace marl::runner::detail {

namespace {

bool holds_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

Error refusal(std::string_view what)
{
    return Error::formatted(
        ErrorKind::InvalidArgument, "{} holds a NUL character, which would cut it short", what);
}

}

ErrorOr<void> refuse_nul(
    std::string_view program, std::span<std::string const> args, std::span<std::string const> environment)
{
    if (holds_nul(program))
        return refusal("the program's path");
    // Counted from 1 and without the program: a NUL in args[1] is reported as "argument 2".
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (holds_nul(args[i]))
            return refusal(fmt::format("argument {}", i + 1));
    }
    for (std::size_t i = 0; i < environment.size(); ++i) {
        if (holds_nul(environment[i]))
            return refusal(fmt::format("environment entry {}", i + 1));
    }
    return {};
}

}
