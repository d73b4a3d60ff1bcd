/*
 * Turns a named call from the page into a running command and its answer. One constant table ties
 * each name to its body, the request it reads and the page's type of its answer, so starting a
 * command, testing a name and describing the contract all draw on the same entries. A matched call
 * is taken apart inside a spawned task: the resolver stays with the task, while the name, payload
 * and application handle move on into the body's context. An error answer and an exception both
 * end as a rejection through that resolver.
 */
#include <commands/Dispatcher.h>

#include <commands/CatalogCommands.h>
#include <commands/Context.h>
#include <commands/DesktopCommands.h>
#include <commands/IconCommands.h>
#include <commands/ListingCommands.h>
#include <commands/OperationCommands.h>
#include <commands/Requests.h>
#include <commands/SecretCommands.h>
#include <runtime/Runtime.h>
#include <runtime/Spawn.h>

#include <array>
#include <exception>

namespace marl::commands {

namespace {

// A reader reduced to whether it accepts the arguments.
template<auto Read> ErrorOr<void> accepts(Arguments const& args)
{
    // The parsed request is dropped and only a reader's error is passed on. That gives readers
    // with different result types one common signature, which the table needs for its entries.
    TRY(Read(args));
    return {};
}

// For a command that declares no fields and no reader, such as detect_managers, which ignores its
// context.
constexpr RequestShape NOTHING {};

// Each command with its request and the page's type of its answer: the back-end's side of the page's
// `Commands` map, which the page's suite holds against what describe_protocol writes from here.
constexpr std::array COMMANDS {
    Command { "detect_managers", detect_managers, NOTHING, "ManagerStatus[]" },
    Command { "search", search, { SEARCH_REQUEST.fields, accepts<read_search_request> }, "SearchGroup[]" },
    Command { "list_installed", list_installed, { SOURCES_REQUEST.fields, accepts<read_sources_request> },
        "Package[]" },
    Command { "list_installed_fast", list_installed_fast, NOTHING, "Package[]" },
    Command { "list_updates", list_updates, { SOURCES_REQUEST.fields, accepts<read_sources_request> },
        "Package[]" },
    Command {
        "app_info", app_info, { PACKAGE_REQUEST.fields, accepts<read_package_request> }, "Package | null" },
    Command { "install", install,
        { PACKAGE_OPERATION_REQUEST.fields, accepts<read_package_operation_request> }, "ExitCode" },
    Command { "uninstall", uninstall,
        { PACKAGE_OPERATION_REQUEST.fields, accepts<read_package_operation_request> }, "ExitCode" },
    Command { "upgrade", upgrade,
        { PACKAGE_OPERATION_REQUEST.fields, accepts<read_package_operation_request> }, "ExitCode" },
    Command { "winget_update_sources", winget_update_sources,
        { OPERATION_REQUEST.fields, accepts<read_operation_request> }, "ExitCode" },
    Command { "scoop_update", scoop_update, { OPERATION_REQUEST.fields, accepts<read_operation_request> },
        "ExitCode" },
    Command { "scoop_cleanup", scoop_cleanup, { OPERATION_REQUEST.fields, accepts<read_operation_request> },
        "ExitCode" },
    Command { "add_scoop_bucket", add_scoop_bucket, { BUCKET_REQUEST.fields, accepts<read_bucket_request> },
        "ExitCode" },
    Command { "remove_scoop_bucket", remove_scoop_bucket,
        { BUCKET_REQUEST.fields, accepts<read_bucket_request> }, "ExitCode" },
    Command { "scoop_buckets", scoop_buckets, NOTHING, "string[]" },
    Command { "scoop_known_buckets", scoop_known_buckets, NOTHING, "string[]" },
    Command { "scoop_needed_bucket", scoop_needed_bucket,
        { NEEDED_BUCKET_REQUEST.fields, accepts<read_needed_bucket_request> }, "string | null" },
    Command { "bootstrap_manager", bootstrap_manager,
        { BOOTSTRAP_REQUEST.fields, accepts<read_bootstrap_request> }, "ExitCode" },
    Command { "set_update_count", set_update_count,
        { UPDATE_COUNT_REQUEST.fields, accepts<read_update_count_request> }, "null" },
    Command { "notify", notify, { NOTIFICATION_REQUEST.fields, accepts<read_notification_request> }, "null" },
    Command { "pick_installer", pick_installer, NOTHING, "string | null" },
    Command { "get_curated", get_curated, NOTHING, "CuratedFile" },
    Command { "save_curated", save_curated,
        { SAVE_CURATED_REQUEST.fields, accepts<read_save_curated_request> }, "null" },
    Command { "update_curated_catalog", update_curated_catalog,
        { CATALOG_UPDATE_REQUEST.fields, accepts<read_catalog_update_request> }, "CatalogUpdate" },
    Command { "custom_catalog_info", custom_catalog_info, NOTHING, "CatalogInfo | null" },
    Command { "set_custom_catalog", set_custom_catalog,
        { CUSTOM_CATALOG_REQUEST.fields, accepts<read_custom_catalog_request> }, "CatalogInfo" },
    Command { "clear_custom_catalog", clear_custom_catalog, NOTHING, "null" },
    Command { "pick_catalog_file", pick_catalog_file, NOTHING, "string | null" },
    Command { "app_icon", app_icon, { ICON_REQUEST.fields, accepts<read_icon_request> }, "string | null" },
    Command { "refetch_missing_icons", refetch_missing_icons,
        { REFETCH_REQUEST.fields, accepts<read_refetch_request> }, "RefetchResult" },
    Command { "clear_icon_cache", clear_icon_cache, NOTHING, "null" },
    Command { "get_steamgrid_key", get_steamgrid_key, NOTHING, "string | null" },
    Command { "set_steamgrid_key", set_steamgrid_key, { SECRET_REQUEST.fields, accepts<read_secret_request> },
        "null" },
};

Body find_body(std::string_view name)
{
    // The scan stops at the first match, so a name entered twice would only ever reach its first
    // body. Names must stay unique.
    for (auto const& entry : COMMANDS) {
        if (entry.name == name)
            return entry.body;
    }
    return nullptr;
}

}

std::span<Command const> commands()
{
    // The span points into a constant with static storage, so callers may keep it for as long as
    // the program runs.
    return COMMANDS;
}

bool is_command(std::string_view name)
{
    // Table entries name real functions, so a null body can only mean that no entry matched.
    return find_body(name) != nullptr;
}

bool dispatch_command(runtime::Runtime& runtime, Call& call)
{
    // Looked up before the call is moved from: on a miss the caller still holds it whole and can
    // answer it.
    auto body = find_body(call.name);
    if (!body)
        return false;

    // The call moves into the closure because the caller's object may be gone by the time the task
    // runs. The run time is captured by reference, so it has to outlive the task.
    runtime::spawn(
        runtime.executor(), [&runtime, body, call = std::move(call)]() mutable -> runtime::Task<void> {
            // Taken out first, since it is needed after the body has finished or thrown, when the
            // context has long been moved away.
            auto resolver = std::move(call.resolver);
            Context context { runtime, std::move(call.app),
                Arguments { std::move(call.name), std::move(call.payload) } };
            // Stands outside the try because the handlers only record a text; the one reject after
            // them sends it.
            std::string failure;
            try {
                auto answer = co_await body(std::move(context));
                if (answer.is_error())
                    resolver.reject(answer.release_error().message);
                else
                    resolver.resolve(answer.release_value());
                // Leaves before the reject at the end, which would otherwise answer the call a
                // second time.
                co_return;
            } catch (std::exception const& error) {
                // A fault inside a body ends the command with its text, as the body would have.
                failure = error.what();
            } catch (...) {
                // A thrown value that is no std::exception has no text that could be passed on.
                failure = "internal error";
            }
            resolver.reject(std::move(failure));
        });
    // True means only that the task was started. Whether the command worked is told later, through
    // the resolver.
    return true;
}

}
