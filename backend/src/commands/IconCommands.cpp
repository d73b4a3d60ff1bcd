/*
 * Answers the page's requests about app icons: one icon, another try for those that are missing,
 * and emptying the cache. The lookups themselves belong to resolve_icon; the retry first sorts out
 * the items without a usable image, then resolves them one by one and reports progress between
 * them. A lookup that finds nothing is a normal result, given as null or counted as failed, and
 * does not end the command.
 */
#include <commands/IconCommands.h>

#include <commands/Requests.h>
#include <icons/IconCache.h>
#include <icons/IconLookup.h>
#include <json/Writer.h>
#include <records/IconJson.h>
#include <runtime/Runtime.h>

#include <utility>
#include <vector>

namespace marl::commands {

namespace {

// An item is looked up again when its image file is missing or empty; a path that cannot be
// formed counts as missing too (its lookup then fails).
bool needs_icon(records::IconItem const& item)
{
    auto path = icons::icon_cache_path(item.source, item.id);
    return !path || icons::cached_image_missing(*path);
}

void send_progress(AppHandle& app, std::uint64_t current, std::uint64_t total)
{
    records::IconProgress progress { current, total };
    app.emit(ICON_REFETCH_PROGRESS_EVENT, records::icon_progress_to_json(progress));
}

}

runtime::Task<ErrorOr<std::string>> app_icon(Context context)
{
    auto request = read_icon_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    auto icon = co_await icons::resolve_icon(request.release_value());
    if (!icon)
        co_return std::string("null");
    co_return json::to_json_string(*icon);
}

runtime::Task<ErrorOr<std::string>> refetch_missing_icons(Context context)
{
    auto request = read_refetch_request(context.args);
    if (request.is_error())
        co_return request.release_error();

    std::vector<records::IconItem> missing;
    for (auto& item : request->items) {
        // Tested before the move, which would leave the source and id unfit for the test. Items
        // that already have an image do not count towards the total.
        if (needs_icon(item))
            missing.push_back(std::move(item));
    }

    records::RefetchResult result;
    std::uint64_t const total = missing.size();
    for (std::uint64_t index = 0; index < total; ++index) {
        auto& item = missing[index];
        // Reports the lookups already finished: three missing items give 0, 1 and 2 of 3 here, and
        // 3 of 3 after the loop.
        send_progress(*context.app, index, total);
        // A marker would end the lookup at once; the user asked for this app to be tried again.
        if (auto marker = icons::icon_miss_path(item.source, item.id))
            icons::remove_miss_marker(*marker);
        icons::IconRequest lookup;
        lookup.source = item.source;
        // Moved only now, because the marker's path above was formed from it.
        lookup.id = std::move(item.id);
        lookup.homepage = std::move(item.homepage);
        // Copied, not moved, as the next items need the same key.
        lookup.steamgrid_key = request->steamgrid_key;
        lookup.game_name = std::move(item.game_name);
        if (co_await icons::resolve_icon(std::move(lookup)))
            ++result.fetched;
        else
            ++result.failed;
    }
    // With nothing missing this is the only event, 0 of 0.
    send_progress(*context.app, total, total);
    co_return records::encode_refetch_result(result);
}

runtime::Task<ErrorOr<std::string>> clear_icon_cache(Context context)
{
    auto clear = [] { return icons::clear_icon_dir(); };
    auto cleared = co_await context.runtime.run_blocking(std::move(clear));
    if (cleared.is_error())
        co_return cleared.release_error();
    co_return std::string("null");
}

}
