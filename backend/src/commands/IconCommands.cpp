#include <commands/IconCommands.h>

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
    auto source = context.args.source("source");
    if (source.is_error())
        co_return source.release_error();
    auto id = context.args.text("id");
    if (id.is_error())
        co_return id.release_error();
    auto homepage = context.args.optional_text("homepage");
    if (homepage.is_error())
        co_return homepage.release_error();
    auto key = context.args.optional_text("steamgridKey");
    if (key.is_error())
        co_return key.release_error();
    auto game_name = context.args.optional_text("gameName");
    if (game_name.is_error())
        co_return game_name.release_error();

    icons::IconRequest request;
    request.source = source.value();
    request.id = id.release_value();
    request.homepage = homepage.release_value();
    request.steamgrid_key = key.release_value();
    request.game_name = game_name.release_value();
    auto icon = co_await icons::resolve_icon(std::move(request));
    if (!icon)
        co_return std::string("null");
    co_return json::to_json_string(*icon);
}

runtime::Task<ErrorOr<std::string>> refetch_missing_icons(Context context)
{
    auto items = context.args.icon_items("items");
    if (items.is_error())
        co_return items.release_error();
    auto key = context.args.optional_text("steamgridKey");
    if (key.is_error())
        co_return key.release_error();

    std::vector<records::IconItem> missing;
    for (auto& item : items.value()) {
        if (needs_icon(item))
            missing.push_back(std::move(item));
    }

    records::RefetchResult result;
    std::uint64_t const total = missing.size();
    for (std::uint64_t index = 0; index < total; ++index) {
        auto& item = missing[index];
        send_progress(*context.app, index, total);
        // A marker would end the lookup at once; the user asked for this app to be tried again.
        if (auto marker = icons::icon_miss_path(item.source, item.id))
            icons::remove_miss_marker(*marker);
        icons::IconRequest request;
        request.source = item.source;
        request.id = std::move(item.id);
        request.homepage = std::move(item.homepage);
        request.steamgrid_key = key.value();
        request.game_name = std::move(item.game_name);
        if (co_await icons::resolve_icon(std::move(request)))
            ++result.fetched;
        else
            ++result.failed;
    }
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
