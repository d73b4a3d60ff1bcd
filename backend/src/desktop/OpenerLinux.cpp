#include <desktop/Opener.h>
#include <desktop/OpenerLinux.h>

#include <runner/Detached.h>

namespace marl::desktop {

std::vector<std::string> opener_command(std::string const& address)
{
    return { "xdg-open", address };
}

ErrorOr<void> open_address(std::string_view address)
{
    return open_address_with(address, "xdg-open");
}

ErrorOr<void> open_address_with(std::string_view address, std::string const& program)
{
    auto checked = openable_address(address);
    if (checked.is_error())
        return checked.release_error();
    auto command = opener_command(checked.value());
    command.front() = program;
    // A browser started by the opener may keep it running for as long as the browser lives.
    auto started = runner::start_detached({ program, { command.begin() + 1, command.end() } });
    if (started.is_error())
        return Error::formatted(ErrorKind::Io, "failed to run `{}`: {}", program, started.error().message);
    return {};
}

}
