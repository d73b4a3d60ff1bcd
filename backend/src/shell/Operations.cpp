#include <shell/Operations.h>

#include <json/Writer.h>
#include <platform/Updater.h>

#include <array>
#include <exception>
#include <thread>

namespace marl::shell {

ErrorOr<std::string> text_argument(json::Object const& args, std::string_view operation, std::string_view key)
{
    auto const* value = args.find(key);
    if (!value)
        return Error::formatted(
            ErrorKind::InvalidArgument, "command {} missing required key {}", operation, key);
    if (auto const* text = value->if_string())
        return *text;
    return Error::formatted(ErrorKind::InvalidArgument,
        "invalid args `{}` for command `{}`: invalid type: {}, expected a string", key, operation,
        json::describe(*value));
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

void run_updater_operation(std::shared_ptr<platform::Updater> updater, std::string_view operation,
    json::Object const& args, commands::Resolver reply)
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
    std::thread([updater, version = std::move(version), reply = std::move(reply)]() mutable {
        try {
            if (version) {
                answer(reply, updater->download_and_install(*version));
                return;
            }
            auto offer = updater->check();
            if (offer.is_error())
                reply.reject(offer.error().message);
            else
                reply.resolve(offer.value() ? platform::offer_json(*offer.value()) : std::string("null"));
        } catch (std::exception const& error) {
            reply.reject(error.what());
        }
    }).detach();
}

}
