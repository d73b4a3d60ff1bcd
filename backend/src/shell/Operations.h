#pragma once

#include <commands/RequestTable.h>
#include <commands/Resolver.h>
#include <core/Error.h>
#include <json/Value.h>
#include <shell/PageShell.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marl::desktop {
class Updater;
}

namespace marl::shell {

// What both transports share in answering the page's shell operations, so that the headless
// shell answers exactly as the native one does.

// A shell operation as the page calls it: its name and the keys of its arguments in the order they
// are read, by the reader and with the error texts of a command's arguments.
struct OperationShape {
    std::string_view name;
    std::span<commands::RequestField const> request;
};

// Every operation dispatch_operation answers.
std::span<OperationShape const> operation_shapes();

// The value as a JSON string.
std::string json_text(std::string_view text);

// Settles `reply` with null, or with the failure's message.
void answer(commands::Resolver& reply, ErrorOr<void> const& result);

// Fails with "unknown resize direction `{}`".
ErrorOr<ResizeDirection> parse_resize_direction(std::string_view direction);

// "shell:updater.check" and "shell:updater.download_and_install" (argument `version`). The
// network and the installer's run take their time: the operation runs on a thread of its own,
// which ends with the process if that comes first. Without an updater it fails with "the updater
// is not available". The installer's prompt for administrator rights shows in front of
// `prompt_owner`.
void run_updater_operation(std::shared_ptr<desktop::Updater> updater, NativeWindow prompt_owner,
    std::string_view operation, json::Object const& args, commands::Resolver reply);

// The page's shell operations (shell:window.*, shell:updater.*, shell:process.restart,
// shell:opener.open_url, shell:app.version, shell:event.listen and .unlisten), answered through
// `reply` exactly once, now or later; the caller has checked the grant. A window operation of a
// window that is gone fails with "the window is gone", after its arguments were checked; one that
// acts is answered before it acts, since destroying the window ends the run. An address is opened
// only within the opener's scope. A restart is answered once the program has been started again
// (or with why it could not be), and the run ends after the answer. Any other name fails with
// "Command {} not found".
void dispatch_operation(
    PageShell& shell, std::string_view operation, json::Object const& args, commands::Resolver reply);

}
