#include <shell/Operations.h>

#include <commands/RequestTable.h>
#include <desktop/Opener.h>
#include <desktop/Updater.h>
#include <json/Writer.h>
#include <records/UpdateOffer.h>

#include <fmt/format.h>

#include <array>
#include <exception>
#include <thread>

namespace marl::shell {

ErrorOr<std::string> text_argument(json::Object const& args, std::string_view operation, std::string_view key)
{
    return commands::read_argument<commands::ArgType::Text>({ operation, &args }, key);
}

std::string json_text(std::string_view text)
{
    std::string out;
    json::append_string(out, text);
    return out;
}

void answer(commands::Resolver& reply, ErrorOr<void> const& result)
{
    if (result.is_error())
        reply.reject(result.error().message);
    else
        reply.resolve("null");
}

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
    std::optional<std::string> version;
    if (operation == "shell:updater.download_and_install") {
        auto given = text_argument(args, operation, "version");
        if (given.is_error())
            return reply.reject(given.error().message);
        version = given.release_value();
    }
    std::thread([updater, prompt_owner, version = std::move(version), reply = std::move(reply)]() mutable {
        try {
            if (version) {
                answer(reply, updater->download_and_install(*version, prompt_owner));
                return;
            }
            auto offer = updater->check();
            if (offer.is_error())
                reply.reject(offer.error().message);
            else
                reply.resolve(
                    offer.value() ? records::update_offer_to_json(*offer.value()) : std::string("null"));
        } catch (std::exception const& error) {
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

void dispatch_operation(
    PageShell& shell, std::string_view operation, json::Object const& args, commands::Resolver reply)
{
    for (auto const& action : WINDOW_ACTIONS) {
        if (operation != action.operation)
            continue;
        auto* window = shell.page_window();
        if (!window)
            return reply.reject(window_gone().message);
        reply.resolve("null");
        return (window->*action.act)();
    }
    if (operation == "shell:window.is_maximized") {
        auto* window = shell.page_window();
        return reply.resolve(window && window->is_maximized() ? "true" : "false");
    }
    if (operation == "shell:window.start_dragging") {
        auto* window = shell.page_window();
        return answer(reply, window ? window->start_dragging() : ErrorOr<void>(window_gone()));
    }
    if (operation == "shell:window.start_resize_dragging") {
        auto direction = text_argument(args, operation, "direction");
        if (direction.is_error())
            return reply.reject(direction.error().message);
        auto known = parse_resize_direction(direction.value());
        if (known.is_error())
            return reply.reject(known.error().message);
        auto* window = shell.page_window();
        return answer(
            reply, window ? window->start_resize_dragging(known.value()) : ErrorOr<void>(window_gone()));
    }
    if (operation == "shell:updater.check" || operation == "shell:updater.download_and_install")
        return run_updater_operation(
            shell.updater(), shell.prompt_owner(), operation, args, std::move(reply));
    if (operation == "shell:process.restart") {
        auto started = shell.start_again();
        answer(reply, started);
        if (!started.is_error())
            shell.exit(0);
        return;
    }
    if (operation == "shell:opener.open_url") {
        auto address = text_argument(args, operation, "url");
        if (address.is_error())
            return reply.reject(address.error().message);
        auto openable = desktop::openable_address(address.value());
        if (openable.is_error())
            return reply.reject(openable.error().message);
        return answer(reply, shell.open_address(openable.value()));
    }
    if (operation == "shell:app.version")
        return reply.resolve(json_text(shell.version()));
    if (operation == "shell:event.listen" || operation == "shell:event.unlisten") {
        auto event = text_argument(args, operation, "event");
        if (event.is_error())
            return reply.reject(event.error().message);
        shell.set_listening(event.value(), operation == "shell:event.listen");
        return reply.resolve("null");
    }
    reply.reject(fmt::format("Command {} not found", operation));
}

}
