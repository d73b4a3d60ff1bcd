/*
 * Turns an app's id into an icon held as a data: address. A lookup first checks the image cache
 * and the miss marker on disk, and only then takes a permit and goes to the network. There the
 * routes run in a fixed order: game artwork, the homepage, the favicon service. Each route answers
 * nullopt for "no icon" and for failure alike, which passes control to the next one. The result is
 * written back to the cache, or remembered as a miss, before the permit is given up.
 */
#include <icons/IconLookup.h>

#include <core/Settings.h>
#include <core/Text.h>
#include <icons/GameArtwork.h>
#include <icons/IconCache.h>
#include <icons/IconLinks.h>
#include <icons/Permits.h>
#include <runtime/Semaphore.h>
#include <sources/PackageSource.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace marl::icons {

namespace {

using ClientPtr = std::shared_ptr<IconClient const>;

bool is_success(int status)
{
    return status >= 200 && status <= 299;
}

// The text trimmed, when something is left of it.
std::optional<std::string> trimmed_text(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    auto trimmed = trim_white_space(*text);
    // Blank text counts as absent, so a key of spaces is treated as no key at all.
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// The arguments are taken by value because the coroutine may suspend; its own copies last until it
// ends.
runtime::Task<std::optional<std::string>> game_artwork(ClientPtr client, IconRequest request,
    std::optional<std::string> key, std::string steamgrid_api, std::string steam_images)
{
    // A Steam app id decides the routes on its own; the game name then plays no part.
    if (auto app_id = steam_app_id(request.source, request.id)) {
        if (key) {
            // With a key the artwork service is asked first; when it has nothing, the image server
            // below still gets its turn.
            if (auto image = co_await steamgrid_by_steam_app_id(client, steamgrid_api, *key, *app_id))
                co_return image;
        }
        co_return co_await steam_image_server(client, std::move(steam_images), *app_id);
    }
    // Without an app id a search by name is the only route left, and it needs both the key and the
    // name.
    if (key && request.game_name)
        co_return co_await steamgrid_by_name(client, std::move(steamgrid_api), *key, *request.game_name);
    co_return std::nullopt;
}

// The homepage itself when it answers an image, else the best icon link of its head.
runtime::Task<std::optional<std::string>> homepage_image(ClientPtr client, url::Url homepage)
{
    auto response = co_await client->get(homepage);
    if (response.is_error() || !is_success(response->status))
        co_return std::nullopt;
    auto& received = response.value();
    if (received.content_type && is_image_content_type(*received.content_type)) {
        // An answer that calls itself an image is never read as a page: a broken or too small body
        // ends this route.
        if (received.body_error || received.body.size() < MIN_IMAGE_BYTES)
            co_return std::nullopt;
        co_return std::move(received.body);
    }
    auto page = received.text();
    if (page.is_error())
        co_return std::nullopt;
    // Links resolve against the address asked for, not the one that redirects ended at.
    auto link = best_icon_link(page.value(), homepage);
    // With no usable link, homepage_route goes on to the favicon service.
    if (!link)
        co_return std::nullopt;
    co_return co_await fetch_image(client, std::move(*link));
}

// Asks up to FAVICON_ATTEMPTS times, and sleeps only when another attempt will follow.
runtime::Task<std::optional<std::string>> favicon_service_image(
    ClientPtr client, url::Url address, std::chrono::milliseconds delay)
{
    for (int attempt = 0; attempt < FAVICON_ATTEMPTS; ++attempt) {
        auto response = co_await client->get(address);
        bool again = false;
        if (response.is_error()) {
            // A request that could not even be built would fail the same way every time.
            again = response.error().kind != ErrorKind::InvalidArgument;
        } else if (is_success(response->status)) {
            auto& received = response.value();
            // A successful status with a broken or too small body is final; it is not tried again.
            if (received.body_error || received.body.size() < MIN_IMAGE_BYTES)
                co_return std::nullopt;
            co_return std::move(received.body);
        } else {
            // Of the other statuses only 429 is worth a wait; a 404 or a 500 ends the loop at
            // once.
            again = response->status == 429;
        }
        if (!again || attempt + 1 == FAVICON_ATTEMPTS)
            co_return std::nullopt;
        // The wait suspends this coroutine without blocking its thread, but the permit taken in
        // resolve_icon stays held throughout.
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
        delay *= 2;
    }
    co_return std::nullopt;
}

// The address is parsed once, and both the homepage request and the favicon query are built from
// that one URL.
runtime::Task<std::optional<std::string>> homepage_route(ClientPtr client, std::string homepage,
    std::string favicon_service, LazyIconClient* favicon_client, std::chrono::milliseconds delay)
{
    // Not an absolute address (no scheme, say): nothing to ask, the favicon service included.
    auto parsed = url::Url::parse(trim_white_space(homepage));
    if (parsed.is_error())
        co_return std::nullopt;
    if (auto image = co_await homepage_image(client, parsed.value()))
        co_return image;
    auto favicon = favicon_url(favicon_service, parsed.value());
    if (!favicon)
        co_return std::nullopt;
    // The client is swapped only here, so the homepage is always fetched with the lookup's main
    // client.
    if (favicon_client)
        client = co_await favicon_client->get();
    co_return co_await favicon_service_image(client, std::move(*favicon), delay);
}

runtime::Task<std::optional<std::string>> network_lookup(
    ClientPtr client, IconRequest request, IconServices services)
{
    auto key = trimmed_text(request.steamgrid_key);
    // The request and the origins are copied here, not moved, because the homepage steps below
    // still read the request.
    if (auto image
        = co_await game_artwork(client, request, key, services.steamgrid_api, services.steam_images))
        co_return image;

    std::optional<std::string> homepage;
    // A blank homepage counts as missing and sends the question to the package source. The text is
    // passed on untrimmed, as homepage_route trims it itself.
    if (trimmed_text(request.homepage))
        homepage = request.homepage;
    else if (services.homepage_of)
        homepage = co_await services.homepage_of(request.source, request.id);
    if (!homepage)
        co_return std::nullopt;
    co_return co_await homepage_route(client, std::move(*homepage), std::move(services.favicon_service),
        services.favicon_client, services.favicon_retry_delay);
}

}

// favicon_client stays null, so the favicon service shares the main client, and the retry delay
// keeps its default.
IconServices default_icon_services()
{
    IconServices services;
    services.permits = &icon_fetch_permits();
    services.client = &shared_icon_client();
    services.steamgrid_api = setting_value(Setting::SteamGridApi);
    services.steam_images = setting_value(Setting::SteamImages);
    services.favicon_service = setting_value(Setting::FaviconService);
    services.homepage_of = homepage_from_source;
    return services;
}

runtime::Task<std::optional<std::string>> homepage_from_source(records::Source source, std::string id)
{
    // There are two ways to have no app: the call failed, or it succeeded and holds nothing. Both
    // must be ruled out before the homepage is read.
    auto info = co_await sources::source_impl(source).app_info(std::move(id));
    if (info.is_error() || !info.value())
        co_return std::nullopt;
    co_return std::move(info.value()->homepage);
}

std::optional<url::Url> favicon_url(std::string_view favicon_service, url::Url const& homepage)
{
    // Some valid addresses, such as data: ones, have no host to ask about.
    if (homepage.host().empty())
        return std::nullopt;
    auto address = url::Url::parse(std::string(favicon_service) + "/s2/favicons");
    if (address.is_error())
        return std::nullopt;
    // Each value percent-encoded: a host may hold "&" or "=", which must not add parameters.
    address->append_query_parameter("domain", homepage.host());
    address->append_query_parameter("sz", "64");
    return address.release_value();
}

// The whole value is checked before its prefix, and the prefix is case-sensitive: "image/png; q=1"
// passes, "Image/png" does not.
bool is_image_content_type(std::string_view value)
{
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return false;
    }
    return value.starts_with("image/");
}

runtime::Task<std::optional<std::string>> resolve_icon(IconRequest request)
{
    co_return co_await resolve_icon(std::move(request), default_icon_services());
}

runtime::Task<std::optional<std::string>> resolve_icon(IconRequest request, IconServices services)
{
    // The cache and its markers answer without a permit, so hits never wait behind the network.
    auto image_path = icon_cache_path(request.source, request.id);
    // Without a cache path the lookup ends here and the network is not asked.
    if (!image_path)
        co_return std::nullopt;
    if (auto cached = read_cached_image(*image_path))
        co_return image_data_url(*cached);
    auto marker_path = icon_miss_path(request.source, request.id);
    if (marker_path && miss_marker_fresh(*marker_path))
        co_return std::nullopt;

    // Suspends until a permit is free. It is held over all routes and over the cache writes.
    auto permit = co_await services.permits->acquire();
    auto client = co_await services.client->get();
    auto found = co_await network_lookup(std::move(client), std::move(request), std::move(services));
    if (found) {
        // The image replaces an expired marker, which is removed so that it cannot outlive the
        // miss it recorded.
        write_cached_image(*image_path, *found);
        if (marker_path)
            remove_miss_marker(*marker_path);
    } else if (marker_path) {
        // A failed connection leaves the same marker as an app without an icon, since
        // network_lookup answers none for both.
        write_miss_marker(*marker_path);
    }
    // Building the data: address needs no network, so the permit goes back first and another
    // lookup can start.
    permit.release();

    if (!found)
        co_return std::nullopt;
    co_return image_data_url(*found);
}

}
