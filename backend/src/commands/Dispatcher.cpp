#include <commands/Dispatcher.h>

#include <commands/CatalogCommands.h>
#include <commands/Context.h>
#include <commands/DesktopCommands.h>
#include <commands/IconCommands.h>
#include <commands/ListingCommands.h>
#include <commands/OperationCommands.h>
#include <commands/SecretCommands.h>
#include <runtime/Runtime.h>
#include <runtime/Spawn.h>

#include <array>
#include <exception>

namespace marl::commands {

namespace {

struct Entry {
    std::string_view name;
    Body body;
};

constexpr std::array COMMANDS {
    Entry { "detect_managers", detect_managers },
    Entry { "search", search },
    Entry { "list_installed", list_installed },
    Entry { "list_installed_fast", list_installed_fast },
    Entry { "list_updates", list_updates },
    Entry { "app_info", app_info },
    Entry { "install", install },
    Entry { "uninstall", uninstall },
    Entry { "upgrade", upgrade },
    Entry { "winget_update_sources", winget_update_sources },
    Entry { "scoop_update", scoop_update },
    Entry { "scoop_cleanup", scoop_cleanup },
    Entry { "add_scoop_bucket", add_scoop_bucket },
    Entry { "remove_scoop_bucket", remove_scoop_bucket },
    Entry { "scoop_buckets", scoop_buckets },
    Entry { "scoop_known_buckets", scoop_known_buckets },
    Entry { "scoop_needed_bucket", scoop_needed_bucket },
    Entry { "bootstrap_manager", bootstrap_manager },
    Entry { "set_update_count", set_update_count },
    Entry { "notify", notify },
    Entry { "pick_installer", pick_installer },
    Entry { "get_curated", get_curated },
    Entry { "save_curated", save_curated },
    Entry { "update_curated_catalog", update_curated_catalog },
    Entry { "custom_catalog_info", custom_catalog_info },
    Entry { "set_custom_catalog", set_custom_catalog },
    Entry { "clear_custom_catalog", clear_custom_catalog },
    Entry { "pick_catalog_file", pick_catalog_file },
    Entry { "app_icon", app_icon },
    Entry { "refetch_missing_icons", refetch_missing_icons },
    Entry { "clear_icon_cache", clear_icon_cache },
    Entry { "get_steamgrid_key", get_steamgrid_key },
    Entry { "set_steamgrid_key", set_steamgrid_key },
};

Body find_body(std::string_view name)
{
    for (auto const& entry : COMMANDS) {
        if (entry.name == name)
            return entry.body;
    }
    return nullptr;
}

}

bool is_command(std::string_view name)
{
    return find_body(name) != nullptr;
}

bool dispatch_command(runtime::Runtime& runtime, Call& call)
{
    auto body = find_body(call.name);
    if (!body)
        return false;

    runtime::spawn(
        runtime.executor(), [&runtime, body, call = std::move(call)]() mutable -> runtime::Task<void> {
            auto resolver = std::move(call.resolver);
            Context context { runtime, std::move(call.app),
                Arguments(std::move(call.name), std::move(call.payload)) };
            std::string failure;
            try {
                auto answer = co_await body(std::move(context));
                if (answer.is_error())
                    resolver.reject(answer.release_error().message);
                else
                    resolver.resolve(answer.release_value());
                co_return;
            } catch (std::exception const& error) {
                // A fault inside a body ends the command with its text, as the body would have.
                failure = error.what();
            } catch (...) {
                failure = "internal error";
            }
            resolver.reject(std::move(failure));
        });
    return true;
}

}
