/*
 * Finds a game's artwork by three routes, each a coroutine that answers image bytes or nothing.
 * Two routes ask a JSON service: one looks up a Steam app id, the other searches by name and picks
 * a hit, and both then hand the service's game id to steamgrid_game_icon for the image. The third
 * needs no key and tries fixed file names on an image server. A failed step ends a JSON route,
 * while the image server route goes on to its next file.
 */
#include <icons/GameArtwork.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <records/NameOrder.h>

#include <limits>

namespace marl::icons {

namespace {

// Lower-case, as starts_with_ascii_caseless requires, and with its final blank, so "Steam App730"
// does not match.
constexpr std::string_view STEAM_APP_PREFIX = "steam app ";

bool is_removed_sign(char32_t c)
{
    return c == 0x00A9 || c == 0x00AE || c == 0x2122;
}

// Only `text` is folded, so `lower_prefix` must be lower-case already. Bytes outside A to Z are
// compared as they are, whatever the locale.
bool starts_with_ascii_caseless(std::string_view text, std::string_view lower_prefix)
{
    if (text.size() < lower_prefix.size())
        return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i])
            return false;
    }
    return true;
}

// Takes a null pointer so that the result of find() can be passed straight in.
std::optional<std::int64_t> signed_64(json::Value const* value)
{
    if (!value)
        return std::nullopt;
    if (auto const* positive = value->if_unsigned()) {
        // A number above 9223372036854775807 would turn negative in the cast, so it counts as no
        // id.
        if (*positive > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(*positive);
    }
    if (auto const* negative = value->if_negative())
        return *negative;
    return std::nullopt;
}

// Both the wanted name and each hit's name must go through this, so that "Portal™  2" and "portal
// 2" compare equal.
std::string name_key(std::string_view name)
{
    return records::lower_name(normalize_game_name(name));
}

}

std::optional<std::string> steam_app_id(records::Source source, std::string_view id)
{
    if (source != records::Source::Winget)
        return std::nullopt;
    // "ARP\Machine\X64\Steam App 730" leaves "Steam App 730"; an id without a backslash is taken
    // whole.
    if (auto slash = id.rfind('\\'); slash != std::string_view::npos)
        id.remove_prefix(slash + 1);
    auto text = trim_white_space(id);
    // Text no longer than the prefix is refused too, so `digits` below holds at least one
    // character.
    if (text.size() <= STEAM_APP_PREFIX.size() || !starts_with_ascii_caseless(text, STEAM_APP_PREFIX))
        return std::nullopt;
    auto digits = text.substr(STEAM_APP_PREFIX.size());
    // One other character refuses the whole id: "Steam App 730 Demo" has none. The result can
    // therefore go into an address path as it is.
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return std::string(digits);
}

std::string normalize_game_name(std::string_view name)
{
    std::string normalized;
    std::string piece;
    // Ends the current word. The blank is written only between two words, so white space at either
    // end or in a run leaves nothing extra: "  Portal   2 " becomes "Portal 2".
    auto flush = [&] {
        if (piece.empty())
            return;
        if (!normalized.empty())
            normalized += ' ';
        normalized += piece;
        piece.clear();
    };
    for (auto c : utf8_code_points(name)) {
        // The sign is dropped without ending the word, so "Half™Life" becomes "HalfLife", and a
        // sign standing alone between blanks adds no second blank.
        if (c.well_formed && is_removed_sign(c.value))
            continue;
        if (c.well_formed && is_white_space(c.value)) {
            flush();
            continue;
        }
        // Copies the original bytes, so malformed UTF-8 passes through unchanged.
        piece.append(name.substr(c.offset, c.length));
    }
    // The last word has no white space after it to end it.
    flush();
    return normalized;
}

std::optional<url::Url> steamgrid_search_url(std::string_view api_base, std::string_view game_name)
{
    auto url = url::Url::parse(std::string(api_base) + "/search/autocomplete");
    if (url.is_error())
        return std::nullopt;
    // Added as a path segment rather than joined into the text above, because a name may hold
    // characters such as "/" or "?" that have a meaning in an address.
    if (url->append_path_segment(normalize_game_name(game_name)).is_error())
        return std::nullopt;
    return url.release_value();
}

runtime::Task<std::optional<json::Value>> steamgrid_get_json(
    std::shared_ptr<IconClient const> client, url::Url address, std::string key)
{
    // A control character would end the header and start one of the key's choosing.
    if (!http::is_valid_header_value(key))
        co_return std::nullopt;
    http::RequestOptions request;
    request.bearer_token = std::move(key);
    // The client must live until it answers; the shared pointer taken by value keeps it alive
    // across the suspension.
    auto response = co_await client->get(std::move(address), std::move(request));
    if (response.is_error() || response->status < 200 || response->status > 299)
        co_return std::nullopt;
    auto text = response->text();
    if (text.is_error())
        co_return std::nullopt;
    auto value = json::parse_value(text.value());
    if (value.is_error())
        co_return std::nullopt;
    co_return value.release_value();
}

std::optional<std::int64_t> steamgrid_game_id(json::Value const& data)
{
    // Both shapes are accepted: {"id": 5} gives 5, and [{"id": 7}, {"id": 9}] gives 7.
    if (data.is_object())
        return signed_64(data.find("id"));
    if (auto const* hits = data.if_array(); hits && !hits->empty())
        return signed_64(hits->front().find("id"));
    return std::nullopt;
}

std::optional<std::int64_t> steamgrid_pick_game(json::Value const& data, std::string_view game_name)
{
    auto const* hits = data.if_array();
    if (!hits || hits->empty())
        return std::nullopt;
    auto target = name_key(game_name);
    // The first hit stands unless a later one has the same key as the wanted name; stopping at the
    // first match keeps the service's order among equal names.
    json::Value const* picked = &hits->front();
    for (auto const& hit : *hits) {
        auto const* name = hit.find("name");
        if (name && name->if_string() && name_key(*name->if_string()) == target) {
            picked = &hit;
            break;
        }
    }
    // When the picked hit has no usable id the answer is none; the other hits are not tried.
    return signed_64(picked->find("id"));
}

runtime::Task<std::optional<std::string>> steamgrid_game_icon(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::int64_t game_id)
{
    auto address = url::Url::parse(api_base + "/icons/game/" + std::to_string(game_id));
    if (address.is_error())
        co_return std::nullopt;
    // The client is copied because the image fetch needs it again, while the key has its last use
    // here.
    auto answer = co_await steamgrid_get_json(client, address.release_value(), std::move(key));
    if (!answer)
        co_return std::nullopt;
    auto const* data = answer->find("data");
    auto const* icons = data ? data->if_array() : nullptr;
    if (!icons)
        co_return std::nullopt;
    // Only icons without a text link are passed over. The first one with a link decides the
    // answer, even when its address does not parse or its fetch fails.
    for (auto const& icon : *icons) {
        auto const* link = icon.find("url");
        if (!link || !link->if_string())
            continue;
        auto image = url::Url::parse(*link->if_string());
        if (image.is_error())
            co_return std::nullopt;
        // The key is not passed on: the link may name another host, and fetch_image sends no
        // bearer token.
        co_return co_await fetch_image(client, image.release_value());
    }
    co_return std::nullopt;
}

runtime::Task<std::optional<std::string>> steamgrid_by_steam_app_id(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::string app_id)
{
    // The app id is joined in unescaped, so callers should pass plain digits, as steam_app_id
    // answers them.
    auto address = url::Url::parse(api_base + "/games/steam/" + app_id);
    if (address.is_error())
        co_return std::nullopt;
    // The key is copied, not moved, since the icon request below sends it again.
    auto answer = co_await steamgrid_get_json(client, address.release_value(), key);
    if (!answer)
        co_return std::nullopt;
    auto const* data = answer->find("data");
    auto game_id = data ? steamgrid_game_id(*data) : std::nullopt;
    if (!game_id)
        co_return std::nullopt;
    co_return co_await steamgrid_game_icon(client, std::move(api_base), std::move(key), *game_id);
}

runtime::Task<std::optional<std::string>> steamgrid_by_name(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::string game_name)
{
    auto address = steamgrid_search_url(api_base, game_name);
    if (!address)
        co_return std::nullopt;
    auto answer = co_await steamgrid_get_json(client, std::move(*address), key);
    if (!answer)
        co_return std::nullopt;
    auto const* data = answer->find("data");
    if (!data)
        co_return std::nullopt;
    // Gets the name as given, because steamgrid_pick_game normalises it itself.
    auto game_id = steamgrid_pick_game(*data, game_name);
    if (!game_id)
        co_return std::nullopt;
    co_return co_await steamgrid_game_icon(client, std::move(api_base), std::move(key), *game_id);
}

runtime::Task<std::optional<std::string>> steam_image_server(
    std::shared_ptr<IconClient const> client, std::string images_origin, std::string app_id)
{
    // One request at a time: for app 730, ".../steam/apps/730/header.jpg" is asked for only when
    // "library_600x900.jpg" gave no image, which includes a body under MIN_IMAGE_BYTES.
    for (auto file : STEAM_IMAGE_FILES) {
        auto address = url::Url::parse(images_origin + "/steam/apps/" + app_id + "/" + std::string(file));
        if (address.is_error())
            continue;
        if (auto image = co_await fetch_image(client, address.release_value()))
            co_return image;
    }
    co_return std::nullopt;
}

}
