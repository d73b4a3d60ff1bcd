#pragma once

#include <icons/IconClient.h>
#include <records/Source.h>
#include <runtime/Task.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marl::runtime {
class Semaphore;
}

namespace marl::icons {

// What one lookup is given, as the front-end sent it (texts untrimmed).
struct IconRequest {
    records::Source source { records::Source::Winget };
    std::string id;
    // An address: the catalog's icon address when the app has one, else its homepage.
    std::optional<std::string> homepage;
    std::optional<std::string> steamgrid_key;
    std::optional<std::string> game_name;
};

// The homepage that the app's package source knows; none when the source has no such app, no
// homepage for it, or fails.
using HomepageLookup = std::function<runtime::Task<std::optional<std::string>>(records::Source, std::string)>;

// The favicon service is asked at most three times, on 429, transport errors and time-outs, with
// waits of 400 and then 800 milliseconds between the attempts.
constexpr int FAVICON_ATTEMPTS = 3;
constexpr auto FAVICON_RETRY_DELAY = std::chrono::milliseconds(400);

// Where a lookup's network work goes. The program uses default_icon_services(); tests aim the
// origins at their own servers and shorten the waits.
struct IconServices {
    runtime::Semaphore* permits { nullptr };
    LazyIconClient* client { nullptr };
    // The favicon service's client; none: `client`.
    LazyIconClient* favicon_client { nullptr };
    // The artwork service's API base (its path ends in "/api/v2"), the store's image server and
    // the favicon service, each an origin as text.
    std::string steamgrid_api;
    std::string steam_images;
    std::string favicon_service;
    // The wait after the first failed favicon attempt; it doubles after the second.
    std::chrono::milliseconds favicon_retry_delay { FAVICON_RETRY_DELAY };
    HomepageLookup homepage_of;
};

// The program's permits and shared client, the origins from the settings, and the package
// sources' app_info for homepages.
IconServices default_icon_services();

// The homepage of `app_info` of the source; its error text is dropped.
runtime::Task<std::optional<std::string>> homepage_from_source(records::Source source, std::string id);

// The address that the favicon service answers for the host of `homepage`:
// "{origin}/s2/favicons?domain={host}&sz=64", the host as the URL holds it (never a port),
// percent-encoded as a query value.
std::optional<url::Url> favicon_url(std::string_view favicon_service, url::Url const& homepage);

// Whether a Content-Type value announces an image: "image/" at its very start, and only visible
// ASCII and tabs in it.
bool is_image_content_type(std::string_view value);

// The app's icon as a data: address, or nothing. Answers from the cache on disk when it can;
// otherwise, holding one permit, tries game artwork, the homepage and the favicon service, in
// that order, and caches what it found or a miss marker. Never fails.
runtime::Task<std::optional<std::string>> resolve_icon(IconRequest request);
runtime::Task<std::optional<std::string>> resolve_icon(IconRequest request, IconServices services);

}
