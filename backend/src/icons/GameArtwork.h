#pragma once

#include <icons/IconClient.h>
#include <json/Value.h>
#include <records/Source.h>
#include <runtime/Task.h>
#include <url/Url.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marl::icons {

// The images of a game on the store's image server, in the order they are tried.
constexpr std::array<std::string_view, 2> STEAM_IMAGE_FILES { "library_600x900.jpg", "header.jpg" };

// The Steam app id that a winget id such as "ARP\Machine\X64\Steam App 730" carries, digits exactly
// as written ("042" stays "042"). Other sources have none.
std::optional<std::string> steam_app_id(records::Source source, std::string_view id);

// The name without the ©, ® and ™ signs and with every run of white space made one blank, none
// at either end; the case is kept.
std::string normalize_game_name(std::string_view name);

// `api_base` + "/search/autocomplete" with the normalised name as one more path segment.
std::optional<url::Url> steamgrid_search_url(std::string_view api_base, std::string_view game_name);

// The JSON answer of a GET of `address` sent with the key as a bearer token. None for a failed
// request, a status outside 200 to 299, or a body that is not JSON; a key that is not a valid
// header value sends no request at all.
runtime::Task<std::optional<json::Value>> steamgrid_get_json(
    std::shared_ptr<IconClient const> client, url::Url address, std::string key);

// The game of a Steam app id: `data.id`, or the `id` of data's first element, as a signed
// 64-bit integer.
std::optional<std::int64_t> steamgrid_game_id(json::Value const& data);

// Of the search hits in `data`, the first whose name matches the game name (both normalised and
// lower-cased), else the first hit; its id when that is a signed 64-bit integer.
std::optional<std::int64_t> steamgrid_pick_game(json::Value const& data, std::string_view game_name);

// The image of the first icon of the game that has a text `url`.
runtime::Task<std::optional<std::string>> steamgrid_game_icon(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::int64_t game_id);

// The three artwork lookups. Each answers image bytes or nothing, and never retries.
runtime::Task<std::optional<std::string>> steamgrid_by_steam_app_id(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::string app_id);
runtime::Task<std::optional<std::string>> steamgrid_by_name(
    std::shared_ptr<IconClient const> client, std::string api_base, std::string key, std::string game_name);
runtime::Task<std::optional<std::string>> steam_image_server(
    std::shared_ptr<IconClient const> client, std::string images_origin, std::string app_id);

}
