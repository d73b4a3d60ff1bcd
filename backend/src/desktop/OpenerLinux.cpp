#include <desktop/Opener.h>

#include <runner/Detached.h>

#include <string>

namespace marl::desktop {

ErrorOr<void> open_address(std::string_view address)
{
    auto checked = openable_address(address);
    if (checked.is_error())
        return checked.release_error();
    // The address is xdg-open's one argument; no shell reads it. A browser started by the opener
    // may keep it running for as long as the browser lives, so nothing waits for it.
    std::string const program = "xdg-open";
    auto started = runner::start_detached({ program, { checked.release_value() } });
    if (started.is_error())
        return Error::formatted(ErrorKind::Io, "failed to run `{}`: {}", program, started.error().message);
    return {};
}

}
