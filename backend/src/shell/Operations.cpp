/*
 * Carries out the "shell:" operations a page asks for, once the bridge has checked origin and
 * grant. dispatch_operation compares the name with a table of plain window actions, then with one
 * branch per remaining operation; branches that take arguments read them through a request table
 * before touching the shell. Results go back through the resolver as JSON text, failures as a
 * plain message. Most work is done on the calling thread, but updater operations move to a thread
 * of their own and answer from there.
 */
#include <shell/Operations.h>

#include <desktop/Opener.h>
#include <desktop/Updater.h>
#include <json/Writer.h>
#include <records/UpdateOffer.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <exception>
#include <thread>

namespace marl::shell {

namespace {

using commands::ArgType;
using commands::request_key;
using commands::RequestTable;

// The request structs own their strings, so a value read from the arguments can outlive them, as
// the updater's version must.
struct DirectionRequest {
    std::string direction;
};

struct VersionRequest {
    std::string version;
};

struct AddressRequest {
    std::string url;
};

struct EventRequest {
    std::string event;
};

// Each request table ties a JSON key to the struct member it fills. The same table serves
// read_request() and the published shapes, so the two cannot drift apart.
constexpr RequestTable<DirectionRequest, 1> DIRECTION_REQUEST { {
    request_key<&DirectionRequest::direction, ArgType::Text>("direction", "ResizeDirection"),
} };
constexpr RequestTable<VersionRequest, 1> VERSION_REQUEST { {
    request_key<&VersionRequest::version, ArgType::Text>("version"),
} };
constexpr RequestTable<AddressRequest, 1> ADDRESS_REQUEST { {
    request_key<&AddressRequest::url, ArgType::Text>("url"),
} };
constexpr RequestTable<EventRequest, 1> EVENT_REQUEST { {
    request_key<&EventRequest::event, ArgType::Text>("event", "EventName"),
} };

// dispatch_operation does not consult this list. A new operation needs an entry here, a branch or
// window action there, and a grant in Grants::for_main_window(), without which the bridge refuses
// it.
constexpr std::array OPERATION_SHAPES {
    OperationShape { "shell:window.is_maximized", {} },
    OperationShape { "shell:window.minimize", {} },
    OperationShape { "shell:window.toggle_maximize", {} },
    OperationShape { "shell:window.close", {} },
    OperationShape { "shell:window.hide", {} },
    OperationShape { "shell:window.destroy", {} },
    OperationShape { "shell:window.start_dragging", {} },
    OperationShape { "shell:window.start_resize_dragging", DIRECTION_REQUEST.fields },
    OperationShape { "shell:updater.check", {} },
    OperationShape { "shell:updater.download_and_install", VERSION_REQUEST.fields },
    OperationShape { "shell:process.restart", {} },
    OperationShape { "shell:opener.open_url", ADDRESS_REQUEST.fields },
    OperationShape { "shell:app.version", {} },
    OperationShape { "shell:event.listen", EVENT_REQUEST.fields },
    OperationShape { "shell:event.unlisten", EVENT_REQUEST.fields },
};

template<class R, std::size_t N>
ErrorOr<R> read_request(RequestTable<R, N> const& table, std::string_view operation, json::Object const& args)
{
    return table.read(commands::ArgumentsView { operation, &args });
}

}

// The span points at static data and stays valid for the whole run.
std::span<OperationShape const> operation_shapes()
{
    return OPERATION_SHAPES;
}

// Adds the quotes and escapes that make text a JSON value: 1.2.0 becomes "1.2.0" with its quotes.
// Resolved bodies need this because reply_text() inserts them unescaped, whereas it quotes error
// messages itself.
std::string json_text(std::string_view text)
{
    std::string out;
    json::append_string(out, text);
    return out;
}

// Success has no value of its own, so it settles as the JSON text null. The resolver is borrowed,
// not taken over, and must not be answered again afterwards.
void answer(commands::Resolver& reply, ErrorOr<void> const& result)
{
    if (result.is_error())
        reply.reject(result.error().message);
    else
        reply.resolve("null");
}

// Names match exactly, including case: "NorthEast" is found, while "northeast" falls through to
// the error.
ErrorOr<ResizeDirection> parse_resize_direction(std::string_view direction)
{
    struct Entry {
        std::string_view name;
        ResizeDirection direction;
    };
    static constexpr std::array entries {
        Entry { "North", ResizeDirection::North },
        Entry { "South", ResizeDirection::South },
        Entry { "East", ResizeDirection::East },
        Entry { "West", ResizeDirection::West },
        Entry { "NorthEast", ResizeDirection::NorthEast },
        Entry { "NorthWest", ResizeDirection::NorthWest },
        Entry { "SouthEast", ResizeDirection::SouthEast },
        Entry { "SouthWest", ResizeDirection::SouthWest },
    };
    for (auto const& entry : entries) {
        if (entry.name == direction)
            return entry.direction;
    }
    return Error::formatted(ErrorKind::InvalidArgument, "unknown resize direction `{}`", direction);
}

void run_updater_operation(std::shared_ptr<desktop::Updater> updater, NativeWindow prompt_owner,
    std::string_view operation, json::Object const& args, commands::Resolver reply)
{
    if (!updater)
        return reply.reject("the updater is not available");
    // Also selects the work for the thread below: a version means download and install, none means
    // only check. It is read here because args is a reference to the caller's object, which may be
    // gone by the time the detached thread runs.
    std::optional<std::string> version;
    if (operation == "shell:updater.download_and_install") {
        auto request = read_request(VERSION_REQUEST, operation, args);
        if (request.is_error())
            return reply.reject(request.error().message);
        version = std::move(request.value().version);
    }
    // The thread is detached, so it holds its own share of the updater and owns the resolver;
    // nothing in it may refer to this call's locals.
    std::thread([updater, prompt_owner, version = std::move(version), reply = std::move(reply)]() mutable {
        try {
            if (version) {
                answer(reply, updater->download_and_install(*version, prompt_owner));
                return;
            }
            // Three outcomes: an error rejects, an offer resolves as its JSON, and no offer
            // resolves as null, which is not a failure.
            auto offer = updater->check();
            if (offer.is_error())
                reply.reject(offer.error().message);
            else
                reply.resolve(
                    offer.value() ? records::update_offer_to_json(*offer.value()) : std::string("null"));
        } catch (std::exception const& error) {
            // An exception leaving a thread's function would end the whole process, so it becomes
            // a rejection the page can show.
            reply.reject(error.what());
        }
    }).detach();
}

namespace {

Error window_gone()
{
    return Error::from_string("the window is gone");
}

// The window operations that only act: answered first, since some end the run.
struct WindowAction {
    std::string_view operation;
    void (AppWindow::*act)();
};

constexpr std::array WINDOW_ACTIONS {
    WindowAction { "shell:window.minimize", &AppWindow::minimize },
    WindowAction { "shell:window.toggle_maximize", &AppWindow::toggle_maximize },
    WindowAction { "shell:window.close", &AppWindow::close },
    WindowAction { "shell:window.hide", &AppWindow::hide },
    WindowAction { "shell:window.destroy", &AppWindow::destroy },
};

}

// Expects a caller that has already checked the grant, since nothing here asks for it. Every path
// settles the reply or hands it on to something that will, and names are compared whole, prefix
// included.
void dispatch_operation(
    PageShell& shell, std::string_view operation, json::Object const& args, commands::Resolver reply)
{
    for (auto const& action : WINDOW_ACTIONS) {
        if (operation != action.operation)
            continue;
        // Looked up before the reply is resolved, so a missing window is still reported as an
        // error. Once "null" has been sent, the action has no way to report a failure.
        auto* window = shell.page_window();
        if (!window)
            return reply.reject(window_gone().message);
        reply.resolve("null");
        return (window->*action.act)();
    }
    if (operation == "shell:window.is_maximized") {
        auto* window = shell.page_window();
        // A missing window counts as not maximized here, where the other window operations reject.
        return reply.resolve(window && window->is_maximized() ? "true" : "false");
    }
    if (operation == "shell:window.start_dragging") {
        auto* window = shell.page_window();
        return answer(reply, window ? window->start_dragging() : ErrorOr<void>(window_gone()));
    }
    if (operation == "shell:window.start_resize_dragging") {
        auto request = read_request(DIRECTION_REQUEST, operation, args);
        if (request.is_error())
            return reply.reject(request.error().message);
        // The direction is checked before the window is looked up, so a wrong name is reported as
        // such even when the window is gone.
        auto known = parse_resize_direction(request.value().direction);
        if (known.is_error())
            return reply.reject(known.error().message);
        auto* window = shell.page_window();
        return answer(
            reply, window ? window->start_resize_dragging(known.value()) : ErrorOr<void>(window_gone()));
    }
    if (operation == "shell:updater.check" || operation == "shell:updater.download_and_install")
        return run_updater_operation(
            shell.updater(), shell.prompt_owner(), operation, args, std::move(reply));
    if (operation == "shell:process.restart")
        return shell.restart(std::move(reply));
    if (operation == "shell:opener.open_url") {
        auto request = read_request(ADDRESS_REQUEST, operation, args);
        if (request.is_error())
            return reply.reject(request.error().message);
        // What is opened is the address this check returns, not the text the page sent; a refused
        // address never reaches the shell.
        auto openable = desktop::openable_address(request.value().url);
        if (openable.is_error())
            return reply.reject(openable.error().message);
        return answer(reply, shell.open_address(openable.value()));
    }
    if (operation == "shell:app.version")
        return reply.resolve(json_text(shell.version()));
    if (operation == "shell:event.listen" || operation == "shell:event.unlisten") {
        auto request = read_request(EVENT_REQUEST, operation, args);
        if (request.is_error())
            return reply.reject(request.error().message);
        // Both operations take the same request and differ only in this flag: true for listen,
        // false for unlisten.
        shell.set_listening(request.value().event, operation == "shell:event.listen");
        return reply.resolve("null");
    }
    // Reached when a name is granted but has neither a window action nor a branch above. The
    // wording matches the bridge's answer for an unknown command.
    reply.reject(fmt::format("Command {} not found", operation));
}

}
