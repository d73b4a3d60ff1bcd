/*
 * Opens an address in another program once its scheme is found on a fixed list. open_address() has
 * openable_address() check and re-serialize the text, puts the chosen program in front of
 * opener_command()'s arguments and spawns it. A detached thread then waits for the child, so the
 * caller learns whether it started, not how it ended.
 */
#include <platform/Opener.h>

#include <url/Url.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace marl::platform {

namespace {

constexpr std::array OPENABLE_SCHEMES { "mailto", "tel", "http", "https" };

}

ErrorOr<std::string> openable_address(std::string_view address)
{
    auto refused = [&] {
        return Error::formatted(ErrorKind::InvalidArgument,
            "not allowed to open {}: only mailto:, tel:, http: and https: addresses are opened", address);
    };
    auto parsed = url::Url::parse(address);
    if (parsed.is_error())
        return refused();
    auto const& scheme = parsed.value().scheme();
    for (auto const* allowed : OPENABLE_SCHEMES) {
        if (scheme == allowed)
            return parsed.value().serialize();
    }
    return refused();
}

std::vector<std::string> opener_command(std::string const& address)
{
    return { "xdg-open", address };
}

ErrorOr<void> open_address(std::string_view address, std::string const& program)
{
    auto checked = openable_address(address);
    if (checked.is_error())
        return checked.release_error();
    auto command = opener_command(checked.value());
    command.front() = program;

    // These pointers reach into the strings of `command`, which must stay unchanged until the
    // spawn; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child starts with no signal blocked, whatever this thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // The error number is the return value, not errno, and `program` is looked up in PATH when it
    // has no slash.
    int error = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return Error::formatted(ErrorKind::Io, "failed to run `{}`: {}", program, std::strerror(error));

    // A browser started by the opener may keep it running for as long as the browser lives.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait before the child ends; only then is it repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

}
