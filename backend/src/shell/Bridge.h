#pragma once

#include <commands/Call.h>
#include <core/AppHandle.h>
#include <json/Value.h>
#include <shell/Grants.h>
#include <shell/PageShell.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marl::shell {

// The seam between the native window and its page. The page's side is the user script below:
// it installs `window.__marl_native__` with `call(name, args)`, which posts the message
// {"name": ..., "args": {...}} to the script-message handler "marl" and settles with the reply
// text {"ok": true, "value": ...} or {"ok": false, "error": "..."}. Where the web view's posted
// messages have no reply of their own (window.chrome.webview), the page numbers each call,
// {"id": n, "name": ..., "args": {...}}, and the shell posts back {"id": n, "reply": "<reply
// text>"}. Events reach the page by evaluating `window.__marl__ && window.__marl__.dispatch(name,
// payload)`.

constexpr std::string_view MESSAGE_HANDLER = "marl";

// Answers whether the call named one of the program's commands; when it did, the call (and
// with it its resolver) has been taken over.
using CommandHandler = std::function<bool(commands::Call&)>;

struct BridgeOptions {
    // The application's own origin; calls from any other page are refused.
    std::string origin { "marl://localhost" };
    // The label of the window whose page this bridge serves, as the grants name it.
    std::string window { "main" };
};

class Bridge {
public:
    // The shell's own operations go to dispatch_operation on `shell`, once the caller's origin and
    // the operation's grant have been checked.
    Bridge(BridgeOptions options, Grants grants, CommandHandler commands, PageShell& shell,
        std::weak_ptr<AppHandle> app);

    // One call from the page at `page_address`. Answers through `reply` exactly once: the answer,
    // the command's error, "Command {} not found", "Command {} not allowed by ACL", or
    // "malformed call: {}" for a message that is not a call.
    void handle(std::string_view page_address, std::string_view message, commands::Resolver reply) const;

    // Whether the address belongs to the application's own origin.
    bool is_app_page(std::string_view page_address) const;

private:
    BridgeOptions m_options;
    Grants m_grants;
    CommandHandler m_commands;
    PageShell& m_shell;
    std::weak_ptr<AppHandle> m_app;
};

// Whether the address lies under the origin ("marl://localhost" holds "marl://localhost/x" but
// not "marl://localhost.evil/" or "marl://localhost:8080/").
bool is_under_origin(std::string_view address, std::string_view origin);

// The user script that installs the page's host object before any page script runs.
std::string bridge_user_script();

// The reply text that settles the page's promise.
std::string reply_text(commands::Answer const& answer);

// The number of a posted call: its "id", a whole number from 1 to 2^53 - 1 (what a page's number
// holds exactly). None for a message that is not such a call; it cannot be answered.
std::optional<std::uint64_t> call_number(std::string_view message);

// The posted reply to the call numbered `id`.
std::string numbered_reply(std::uint64_t id, commands::Answer const& answer);

// The script that hands one event to the page: the name through the JSON writer, the payload as
// the JSON text it is (checked to be exactly one JSON value). None when the payload is not JSON.
std::optional<std::string> event_script(std::string_view name, std::string_view payload);

}
