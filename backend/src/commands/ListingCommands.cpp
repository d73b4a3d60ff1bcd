/*
 * Answers the page's questions about packages by asking several sources at once and joining what
 * comes back. Each command builds a list of tasks, one per source, and gather_as_finished runs
 * them and returns the results in the order they finished, with an empty optional for a task that
 * failed. Since that order changes from run to run, lists and statuses are sorted before they are
 * written as JSON. One failing source does not spoil the answer of the others. The fast listing
 * asks no source and scans the registry instead.
 */
#include <commands/ListingCommands.h>

#include <commands/Requests.h>
#include <commands/SearchGrouping.h>
#include <core/Text.h>
#include <platform/SearchPath.h>
#include <records/ListingJson.h>
#include <records/NameOrder.h>
#include <runtime/Runtime.h>
#include <runtime/TaskSet.h>
#include <sources/PackageSource.h>
#include <sources/RegistryScan.h>

#include <asio/this_coro.hpp>

namespace marl::commands {

namespace {

using PackageList = std::vector<records::Package>;
using ListResult = ErrorOr<PackageList>;
using ListOperation = runtime::Task<ListResult> (sources::PackageSource::*)() const;

// Shared by the two listing commands, which differ only in the source's method to call and in the
// text for a failure.
runtime::Task<ErrorOr<std::string>> list_from_sources(
    Context context, ListOperation operation, std::string_view failure)
{
    auto request = read_sources_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    std::vector<std::function<runtime::Task<ListResult>()>> tasks;
    // Both captures are copies, because the closures run after the loop variable is gone.
    for (auto source : request->sources)
        tasks.emplace_back([source, operation] { return (sources::source_impl(source).*operation)(); });

    auto executor = co_await asio::this_coro::executor;
    auto joined = join_source_lists(co_await runtime::gather_as_finished(executor, std::move(tasks)));
    // A failure is told only when there is nothing else to show. Winget's packages with an error
    // from Scoop answer the packages; no packages with an error answer the failure text; no
    // packages and no error answer an empty list.
    if (joined.packages.empty() && joined.failed)
        co_return Error::from_string(std::string(failure));
    co_return records::packages_to_json(joined.packages);
}

}

JoinedLists join_source_lists(std::vector<std::optional<ListResult>> results)
{
    JoinedLists joined;
    for (auto& result : results) {
        // An empty optional must be tested first, as there is no result in it to ask for an error.
        if (!result || result->is_error()) {
            joined.failed = true;
            continue;
        }
        auto packages = result->release_value();
        joined.packages.insert(joined.packages.end(), std::make_move_iterator(packages.begin()),
            std::make_move_iterator(packages.end()));
    }
    // Without this the page's list would change its order with the speed of the sources. Packages
    // of equal name can still swap places between runs.
    records::sort_packages_by_name(joined.packages);
    return joined;
}

runtime::Task<ErrorOr<std::string>> detect_managers(Context)
{
    // A manager set up since we started (by us or by hand) is on the system's PATH, not yet ours.
    platform::refresh_search_path();
    constexpr records::Source detected[] {
        records::Source::Winget,
        records::Source::Scoop,
        records::Source::Choco,
        records::Source::MsStore,
    };
    std::vector<std::function<runtime::Task<records::ManagerStatus>()>> tasks;
    for (auto source : detected)
        tasks.emplace_back([source] { return sources::source_impl(source).detect(); });

    auto executor = co_await asio::this_coro::executor;
    std::vector<records::ManagerStatus> statuses;
    // A probe that failed leaves its manager out of the answer instead of failing the command.
    for (auto& status : co_await runtime::gather_as_finished(executor, std::move(tasks))) {
        if (status)
            statuses.push_back(std::move(*status));
    }
    records::sort_statuses_by_source(statuses);
    co_return records::manager_statuses_to_json(statuses);
}

runtime::Task<ErrorOr<std::string>> list_installed(Context context)
{
    // A plain function that hands on the task. The context goes along by value, so the task does
    // not refer to anything in this frame.
    return list_from_sources(
        std::move(context), &sources::PackageSource::list_installed, LIST_INSTALLED_FAILED);
}

runtime::Task<ErrorOr<std::string>> list_updates(Context context)
{
    return list_from_sources(std::move(context), &sources::PackageSource::list_updates, LIST_UPDATES_FAILED);
}

runtime::Task<ErrorOr<std::string>> list_installed_fast(Context context)
{
    // Whatever the scan or the writing throws becomes an error text here, before it could reach
    // the dispatcher's own handler.
    try {
        // GCC 12 destroys a lambda made inside a co_await expression twice: name it first.
        auto scan = [] { return sources::scan_uninstall_keys(); };
        auto packages = co_await context.runtime.run_blocking(std::move(scan));
        co_return records::packages_to_json(packages);
    } catch (std::exception const& error) {
        co_return Error::formatted("The registry scan failed: {}", error.what());
    } catch (...) {
        co_return Error::from_string("The registry scan failed.");
    }
}

runtime::Task<ErrorOr<std::string>> app_info(Context context)
{
    auto request = read_package_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    auto package = co_await sources::source_impl(request->source).app_info(std::move(request->id));
    if (package.is_error())
        co_return package.release_error();
    // Finding no package is a valid answer, null for the page, and is kept apart from a source's
    // error above.
    co_return records::optional_package_to_json(package.value());
}

runtime::Task<ErrorOr<std::string>> search(Context context)
{
    auto request = read_search_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    std::string trimmed(trim_white_space(request->query));
    // A query of blanks only is answered without asking a source.
    if (trimmed.empty())
        co_return std::string("[]");

    std::vector<std::function<runtime::Task<PackageList>()>> tasks;
    // Here the closure is itself a coroutine. Its captures live in the closure and not in the
    // coroutine's frame, so the closure has to outlive the task. Each one holds its own copy of
    // the query.
    for (auto source : request->sources) {
        tasks.emplace_back([source, trimmed]() -> runtime::Task<PackageList> {
            auto hits = co_await sources::source_impl(source).search(trimmed);
            // A failing source only goes missing from the answer.
            co_return hits.is_error() ? PackageList {} : hits.release_value();
        });
    }

    auto executor = co_await asio::this_coro::executor;
    PackageList packages;
    for (auto& hits : co_await runtime::gather_as_finished(executor, std::move(tasks))) {
        if (hits)
            packages.insert(
                packages.end(), std::make_move_iterator(hits->begin()), std::make_move_iterator(hits->end()));
    }
    // Unlike the listings, a search in which all sources failed looks the same as one without
    // hits.
    co_return records::search_groups_to_json(group_search_results(std::move(packages)));
}

}
