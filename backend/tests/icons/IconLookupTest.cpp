#include <icons/IconLookup.h>

#include <icons/IconCache.h>
#include <runtime/Semaphore.h>

#include "IconTestSupport.h"
#include "StandInServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using marl::testing::set_variable;

namespace marl::icons {
namespace {

using namespace std::chrono_literals;
using records::Source;
using test::image_reply;
using test::page_reply;
using test::png_bytes;
using test::Reply;
using test::StandInServer;
using test::status_reply;

// The host stands without its port, so this one target fits whatever port the homepage server was
// given.
constexpr std::string_view FAVICON_FOR_SITE = "/s2/favicons?domain=127.0.0.1&sz=64";
// Each doubled backslash is a single one in the id. The trailing 730 ends up in the image server's
// paths, just as it does for the short form "Steam App 730" that other cases use.
constexpr std::string_view STEAM_ID = "ARP\\Machine\\X64\\Steam App 730";

// The parameter is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle if the task ran after the caller had returned.
runtime::Task<std::optional<std::string>> answer_homepage(std::optional<std::string> homepage)
{
    co_return homepage;
}

// An absent value and an empty one are different inputs: with a key, a game name of "" still
// causes a search, while std::nullopt causes none. Key and game name have the same type, so
// swapping them compiles without a warning.
IconRequest request_for(Source source, std::string id, std::optional<std::string> homepage = std::nullopt,
    std::optional<std::string> key = std::nullopt, std::optional<std::string> game_name = std::nullopt)
{
    return IconRequest { source, std::move(id), std::move(homepage), std::move(key), std::move(game_name) };
}

// The resolver against four stand-in servers: the artwork service ("A"), the image server ("I"),
// the favicon service ("F") and the apps' homepages ("S").
class Resolve : public ::testing::Test {
protected:
    // Returns a new set on every call, so a test can change a delay or an address in its copy
    // without touching the others. The set points at the fixture's permits and at the chosen
    // client, which must outlive the lookup; a null argument picks the fixture's client.
    IconServices services(LazyIconClient* with = nullptr)
    {
        IconServices services;
        services.permits = &permits;
        services.client = with ? with : &client;
        services.steamgrid_api = artwork.url("/api/v2");
        services.steam_images = images.origin();
        services.favicon_service = favicons.origin();
        // Keeps the retry cases quick: three requests with a doubling delay wait about 30 ms and
        // then 60 ms.
        services.favicon_retry_delay = 30ms;
        // A plain lambda that hands back a task, not a coroutine itself, so the lock ends with the
        // call and is not held across a suspension. The question is noted when it is asked, even
        // if the answer is std::nullopt.
        services.homepage_of = [this](Source source, std::string id) {
            std::lock_guard lock(m_mutex);
            m_source_asked.push_back(std::string(records::source_name(source)) + " " + id);
            return answer_homepage(source_homepage);
        };
        return services;
    }

    // Blocks until the lookup has ended, so the logs and the files can be checked right after it.
    std::optional<std::string> resolve(IconRequest request)
    {
        return test::run(runtime, resolve_icon(std::move(request), services()));
    }

    // Every request of the four servers in the order they came, as "S /path".
    std::vector<std::string> route() const
    {
        // Each server logs only its own requests; the arrival time is kept beside the text so that
        // the four logs can be merged into one sequence.
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> all;
        std::initializer_list<std::pair<char const*, StandInServer const*>> servers { { "A", &artwork },
            { "I", &images }, { "F", &favicons }, { "S", &site } };
        for (auto [label, server] : servers) {
            for (auto const& request : server->requests())
                all.emplace_back(request.at, std::string(label) + " " + request.target);
        }
        // Only the times are compared. With equal times the stable sort keeps each server's own
        // order, where sorting whole pairs would order them by their text.
        std::stable_sort(
            all.begin(), all.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        std::vector<std::string> route;
        for (auto& [at, text] : all)
            route.push_back(std::move(text));
        return route;
    }

    // The result is grouped by server and not by time, so it suits checks on headers or on there
    // being no request at all; route() is the one for order.
    std::vector<test::LoggedRequest> every_request() const
    {
        std::vector<test::LoggedRequest> all;
        for (auto const* server : { &artwork, &images, &favicons, &site }) {
            // Kept in a named vector so that begin() and end() are sure to belong to the same
            // container.
            auto requests = server->requests();
            all.insert(all.end(), requests.begin(), requests.end());
        }
        return all;
    }

    // Returns a copy made under the lock, so the caller can compare it while a lookup might still
    // add to the original.
    std::vector<std::string> source_asked()
    {
        std::lock_guard lock(m_mutex);
        return m_source_asked;
    }

    // Lets one fixture serve many cases in a row. It leaves source_homepage and the folders alone;
    // the caller has to renew those itself.
    void reset()
    {
        for (auto* server : { &artwork, &images, &favicons, &site })
            server->reset();
        std::lock_guard lock(m_mutex);
        m_source_asked.clear();
    }

    // Destroyed last: the servers go first and let every held answer go.
    runtime::Runtime runtime { 4, 1 };
    // The permit tests count on this number: one takes four permits to use them all up, another
    // expects four requests in flight at most. Change them together.
    runtime::Semaphore permits { 4 };
    LazyIconClient client { [] { return IconClient::build(icon_client_options()); } };
    StandInServer artwork;
    StandInServer images;
    StandInServer favicons;
    StandInServer site;
    // What homepage_of answers, with std::nullopt for a source that knows none. Tests write it
    // without the lock, so it must be set before a lookup starts.
    std::optional<std::string> source_homepage;

private:
    // Guards m_source_asked, which lookups on the runtime append to while the test's thread reads
    // or clears it.
    std::mutex m_mutex;
    std::vector<std::string> m_source_asked;
};

// Each case lists the complete route, so a request too many fails it just like a missing one. The
// steps run in the order artwork service, image server, homepage, favicon service, and the first
// usable image ends the lookup.
TEST_F(Resolve, RoutesInOrderUntilOneYieldsAnImage)
{
    // Replies are used in order and the last one repeats: the case of three 429 answers scripts a
    // single reply and still expects three requests and no image.
    struct Scripted {
        StandInServer* server;
        std::string target;
        std::vector<Reply> replies;
    };
    // An image of std::nullopt means the lookup must fail; otherwise it holds the raw bytes and
    // not the data URL. source_asked comes last with a default, so cases that never ask the source
    // can leave it out.
    struct Case {
        std::string_view name;
        IconRequest request;
        std::vector<Scripted> script;
        std::vector<std::string> route;
        std::optional<std::string> image;
        std::vector<std::string> source_asked {};
    };
    std::string home = site.url("/app/home");
    std::string const fav = "F " + std::string(FAVICON_FOR_SITE);
    std::string const library = "/steam/apps/730/library_600x900.jpg";
    std::string const header = "/steam/apps/730/header.jpg";
    // Here "data" is a single object; the test of the key's destination answers with an array
    // instead, and both must lead to /icons/game/7.
    std::string const game_seven = R"({"data":{"id":7}})";
    // The first piece ends with the quote that opens the address and the last begins with the one
    // that closes it. The address points at the image server, so fetching the artwork shows up as
    // "I /art.png" in the route.
    std::string const art_icons = R"({"data":[{"url":")" + images.url("/art.png") + R"("}]})";
    int closed = test::closed_port();

    // The byte counts show which reply was used and where the size limit lies: a homepage image of
    // 99 bytes is passed over for the favicon service's 101, while 100 bytes from the favicon
    // service are accepted. The 300 bytes sent as "Image/PNG" are refused for their type and not
    // their size. Targets a case does not script, such as the homepage in the 404 case, yield no
    // image.
    std::vector<Case> const cases {
        { "steam app id without a key: image server, then the homepage",
            request_for(Source::Winget, std::string(STEAM_ID), home),
            { { &images, library, { status_reply(404) } }, { &images, header, { status_reply(404) } },
                { &site, "/app/home", { image_reply(120) } } },
            { "I " + library, "I " + header, "S /app/home" }, png_bytes(120) },
        { "a key of blanks is no key", request_for(Source::Winget, std::string(STEAM_ID), home, " \t "),
            { { &images, library, { status_reply(404) } }, { &images, header, { image_reply(130) } } },
            { "I " + library, "I " + header }, png_bytes(130) },
        { "steam app id and key: the artwork service first",
            request_for(Source::Winget, "Steam App 730", home, "key", "Some Game"),
            { { &artwork, "/api/v2/games/steam/730", { Reply { .body = game_seven } } },
                { &artwork, "/api/v2/icons/game/7", { Reply { .body = art_icons } } },
                { &images, "/art.png", { image_reply(150) } } },
            { "A /api/v2/games/steam/730", "A /api/v2/icons/game/7", "I /art.png" }, png_bytes(150) },
        { "a wrong key leads to the image server",
            request_for(Source::Winget, "Steam App 730", home, "wrong"),
            { { &artwork, "/api/v2/games/steam/730", { status_reply(401) } },
                { &images, library, { image_reply(140) } } },
            { "A /api/v2/games/steam/730", "I " + library }, png_bytes(140) },
        { "with a steam app id the game name is not searched",
            request_for(Source::Winget, "Steam App 730", home, "key", "Counter-Strike"),
            { { &artwork, "/api/v2/games/steam/730", { status_reply(401) } } },
            { "A /api/v2/games/steam/730", "I " + library, "I " + header, "S /app/home", fav },
            std::nullopt },
        { "a game without steam app id is searched by name",
            request_for(Source::Scoop, "games/cs", home, "key", "The Game"),
            { { &artwork, "/api/v2/search/autocomplete/The%20Game", { Reply { .body = R"({"data":[]})" } } },
                { &site, "/app/home", { page_reply("<head></head>") } },
                { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(100) } } },
            { "A /api/v2/search/autocomplete/The%20Game", "S /app/home", fav }, png_bytes(100) },
        { "an empty game name is searched too", request_for(Source::Scoop, "cs", home, "key", ""),
            { { &site, "/app/home", { image_reply(120) } } },
            { "A /api/v2/search/autocomplete/", "S /app/home" }, png_bytes(120) },
        { "a key without a game name: no artwork", request_for(Source::Scoop, "cs", home, "key"),
            { { &site, "/app/home", { image_reply(120) } } }, { "S /app/home" }, png_bytes(120) },
        { "a game name without a key: no artwork",
            request_for(Source::Choco, "cs", home, std::nullopt, "Game"),
            { { &site, "/app/home", { image_reply(120) } } }, { "S /app/home" }, png_bytes(120) },
        { "a blank homepage asks the source, which has none",
            request_for(Source::Local, "C:\\setup.exe", " "), {}, {}, std::nullopt,
            { "local C:\\setup.exe" } },
        { "no homepage asks the source", request_for(Source::Winget, "Some.App"), {}, {}, std::nullopt,
            { "winget Some.App" } },
        { "a host name without scheme: no request at all", request_for(Source::Winget, "x", "example.com"),
            {}, {}, std::nullopt },
        { "the homepage answers an image", request_for(Source::Winget, "x", "  " + home + "  "),
            { { &site, "/app/home", { image_reply(120) } } }, { "S /app/home" }, png_bytes(120) },
        { "an image of 99 bytes: the favicon service", request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { image_reply(99) } },
                { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(101) } } },
            { "S /app/home", fav }, png_bytes(101) },
        { "Image/PNG is read as a page", request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { image_reply(300, "Image/PNG") } },
                { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(102) } } },
            { "S /app/home", fav }, png_bytes(102) },
        { "an image type with parameters", request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { image_reply(120, "image/png; charset=binary") } } }, { "S /app/home" },
            png_bytes(120) },
        { "a homepage that answers 404: the favicon service", request_for(Source::Winget, "x", home),
            { { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(103) } } }, { "S /app/home", fav },
            png_bytes(103) },
        { "the page's icon link", request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { page_reply("<head><link rel=\"icon\" href=\"icon.png\"></head>") } },
                { &site, "/app/icon.png", { image_reply(110) } } },
            { "S /app/home", "S /app/icon.png" }, png_bytes(110) },
        { "a refused icon link: the favicon service", request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { page_reply("<link rel=icon><link rel='icon' href='/gone.png'>") } },
                { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(104) } } },
            { "S /app/home", "S /gone.png", fav }, png_bytes(104) },
        { "links resolve against the address asked, not the redirected one",
            request_for(Source::Winget, "x", home),
            { { &site, "/app/home", { test::redirect_reply("/moved/page") } },
                { &site, "/moved/page", { page_reply("<link rel='icon' href='favicon.png'>") } },
                { &site, "/app/favicon.png", { image_reply(111) } } },
            { "S /app/home", "S /moved/page", "S /app/favicon.png" }, png_bytes(111) },
        { "the favicon service answers 503: one request", request_for(Source::Winget, "x", home),
            { { &favicons, std::string(FAVICON_FOR_SITE), { status_reply(503) } } }, { "S /app/home", fav },
            std::nullopt },
        { "the favicon service answers 50 bytes: no retry", request_for(Source::Winget, "x", home),
            { { &favicons, std::string(FAVICON_FOR_SITE), { image_reply(50) } } }, { "S /app/home", fav },
            std::nullopt },
        { "the favicon service answers 429, 429, 200", request_for(Source::Winget, "x", home),
            { { &favicons, std::string(FAVICON_FOR_SITE),
                { status_reply(429), status_reply(429), image_reply(105) } } },
            { "S /app/home", fav, fav, fav }, png_bytes(105) },
        { "the favicon service answers 429 three times", request_for(Source::Winget, "x", home),
            { { &favicons, std::string(FAVICON_FOR_SITE), { status_reply(429) } } },
            { "S /app/home", fav, fav, fav }, std::nullopt },
        { "the favicon query names an IPv6 host in brackets",
            request_for(Source::Winget, "x", "http://[::1]:" + std::to_string(closed) + "/"),
            { { &favicons, "/s2/favicons?domain=%5B%3A%3A1%5D&sz=64", { image_reply(106) } } },
            { "F /s2/favicons?domain=%5B%3A%3A1%5D&sz=64" }, png_bytes(106) },
        { "a host holding & and = stays one query value",
            request_for(Source::Winget, "x",
                "http://a&sz=512&domain=attacker.invalid:" + std::to_string(closed) + "/"),
            { { &favicons, "/s2/favicons?domain=a%26sz%3D512%26domain%3Dattacker.invalid&sz=64",
                { image_reply(108) } } },
            { "F /s2/favicons?domain=a%26sz%3D512%26domain%3Dattacker.invalid&sz=64" }, png_bytes(108) },
        { "the favicon query names the host without its port",
            request_for(Source::Winget, "x", "http://LocalHost:" + std::to_string(closed) + "/a/b?c"),
            { { &favicons, "/s2/favicons?domain=localhost&sz=64", { image_reply(107) } } },
            { "F /s2/favicons?domain=localhost&sz=64" }, png_bytes(107) },
    };

    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Many cases share the id "x"; without new folders, the image or marker of one would
        // answer the next before it made a request.
        test::FreshFolders folders;
        reset();
        // No case supplies a homepage through the source, so those that ask it must end as a miss.
        source_homepage = std::nullopt;
        for (auto const& scripted : c.script)
            scripted.server->script(scripted.target, scripted.replies);

        auto icon = resolve(c.request);
        EXPECT_EQ(route(), c.route);
        EXPECT_EQ(source_asked(), c.source_asked);
        // The two files exclude each other: a success leaves the raw image and no marker, a
        // failure a fresh marker and no image.
        auto image_file = *icon_cache_path(c.request.source, c.request.id);
        auto marker = *icon_miss_path(c.request.source, c.request.id);
        if (c.image) {
            EXPECT_EQ(icon, image_data_url(*c.image));
            EXPECT_EQ(test::read_file(image_file), *c.image);
            EXPECT_FALSE(std::filesystem::exists(marker));
        } else {
            EXPECT_FALSE(icon);
            EXPECT_FALSE(std::filesystem::exists(image_file));
            EXPECT_TRUE(miss_marker_fresh(marker));
        }
    }
}

// The key is sent without a game name, and the id is no Steam one, so the artwork service is left
// out and the route holds nothing but the source's homepage.
TEST_F(Resolve, TheSourcesHomepageIsUsedLikeASentOne)
{
    test::FreshFolders folders;
    source_homepage = site.url("/from-source");
    site.answer("/from-source", image_reply(120));
    EXPECT_EQ(resolve(request_for(Source::Scoop, "extras/app", std::nullopt, "key")),
        image_data_url(png_bytes(120)));
    EXPECT_EQ(source_asked(), (std::vector<std::string> { "scoop extras/app" }));
    EXPECT_EQ(route(), (std::vector<std::string> { "S /from-source" }));
}

TEST_F(Resolve, CacheAnswersWithoutTheNetworkOrAPermit)
{
    test::FreshFolders folders;
    // One byte is enough here: the minimum size applies to downloads and not to what is already in
    // the cache.
    test::write_file(*icon_cache_path(Source::Winget, "Cached"), "x");
    // All four permits taken and nothing listening: a hit still answers.
    std::vector<runtime::Semaphore::Permit> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(test::run(runtime, permits.acquire()));
    // The favicon service is moved to a closed port as well, so a lookup that went past the cache
    // could not get an image from it.
    auto no_network = services();
    no_network.favicon_service = "http://127.0.0.1:" + std::to_string(test::closed_port());
    EXPECT_EQ(
        test::run(runtime, resolve_icon(request_for(Source::Winget, "Cached", site.url("/x")), no_network)),
        image_data_url("x"));
    // The lookup of "Empty" below goes to the network and needs a permit; with all four still
    // taken it would wait forever.
    taken.clear();
    EXPECT_TRUE(every_request().empty());

    // An empty image file is no image.
    test::write_file(*icon_cache_path(Source::Winget, "Empty"), "");
    site.answer("/empty", image_reply(120));
    EXPECT_EQ(
        resolve(request_for(Source::Winget, "Empty", site.url("/empty"))), image_data_url(png_bytes(120)));
    EXPECT_EQ(site.count("/empty"), 1u);
}

TEST_F(Resolve, AFreshMarkerEndsTheLookupAndAStaleOneDoesNot)
{
    test::FreshFolders folders;
    auto marker = *icon_miss_path(Source::Winget, "App");
    // Markers hold the time of the failure as decimal Unix seconds, so the test can forge their
    // age by writing a smaller number.
    auto now = *unix_seconds_now();
    // This marker is 60 seconds short of its lifetime, which leaves a slow run ample time before
    // it expires.
    auto fresh = std::to_string(now - MISS_MARKER_LIFETIME_SECONDS + 60);
    test::write_file(marker, fresh);
    site.answer("/home", image_reply(120));
    EXPECT_FALSE(resolve(request_for(Source::Winget, "App", site.url("/home"))));
    EXPECT_TRUE(every_request().empty());
    EXPECT_EQ(test::read_file(marker), fresh) << "left untouched";

    // The age is now exactly the lifetime, and that already counts as stale: a marker is fresh
    // only while it is younger.
    test::write_file(marker, std::to_string(now - MISS_MARKER_LIFETIME_SECONDS));
    EXPECT_EQ(resolve(request_for(Source::Winget, "App", site.url("/home"))), image_data_url(png_bytes(120)));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a success removes the marker";

    // A failure rewrites a stale or damaged marker with the time.
    auto other = *icon_miss_path(Source::Winget, "Other");
    test::write_file(other, "not a number");
    // A homepage without a scheme fails without a request, which is the quickest way to a new
    // marker.
    EXPECT_FALSE(resolve(request_for(Source::Winget, "Other", "no scheme")));
    // The old text would make std::stoull throw, so a number here proves the rewrite. It may be
    // later than now, which was read at the start of the test.
    EXPECT_GE(std::stoull(*test::read_file(other)), now);
}

// Without a local folder there is no place for an image or a marker, and the lookup ends before
// the network even though a homepage was given. It must not create folders elsewhere either.
TEST_F(Resolve, NoLocalFolderAnswersNothingAtOnce)
{
    test::FreshFolders folders;
    if (!marl::testing::forget_user_folder(marl::platform::KnownFolder::LocalAppData))
        GTEST_SKIP() << "the system always names a local folder here";
    EXPECT_FALSE(resolve(request_for(Source::Winget, "App", site.url("/home"))));
    EXPECT_TRUE(every_request().empty());
    EXPECT_TRUE(test::folder_names(folders.root()).empty());
}

TEST_F(Resolve, OddIdsStayInsideTheCacheFolder)
{
    test::FreshFolders folders;
    site.answer("/home", image_reply(120));
    // Separators, dots and hyphens each become one underscore, while letters such as "Ü" stay.
    // "../../x" has six such characters, which with the one after "scoop" makes the seven
    // underscores in the first name below.
    for (std::string id : { "../../x", "extras/vscode", "Über-App", "/etc/passwd" })
        EXPECT_TRUE(resolve(request_for(Source::Scoop, id, site.url("/home"))));
    EXPECT_EQ(test::folder_names(folders.cache()),
        (std::vector<std::string> {
            "scoop_______x.img", "scoop__etc_passwd.img", "scoop_extras_vscode.img", "scoop_Über_App.img" }));
    // Looks one and two levels further up as well, since an id that climbed out of the cache
    // folder would leave its file there.
    EXPECT_EQ(test::folder_names(folders.root() / "data"), (std::vector<std::string> { "marl" }));
    EXPECT_EQ(test::folder_names(folders.root() / "data" / "marl"), (std::vector<std::string> { "icons" }));
}

TEST_F(Resolve, TheKeyGoesToTheArtworkServiceOnly)
{
    test::FreshFolders folders;
    // Every route runs and fails but the last.
    artwork.answer("/api/v2/games/steam/730", { .body = R"({"data":[{"id":7}]})" });
    artwork.answer(
        "/api/v2/icons/game/7", { .body = R"({"data":[{"url":")" + images.url("/art.png") + R"("}]})" });
    site.answer("/home", page_reply("<link rel='icon' href='/icon.png'>"));
    favicons.answer(std::string(FAVICON_FOR_SITE), image_reply(120));
    // The blanks and the line break around the key are trimmed, as the "Bearer the-key" below
    // shows. The route check comes before the header loops, which would pass on empty logs.
    EXPECT_TRUE(resolve(request_for(Source::Winget, "Steam App 730", site.url("/home"), "  the-key \n")));
    EXPECT_EQ(route(),
        (std::vector<std::string> { "A /api/v2/games/steam/730", "A /api/v2/icons/game/7", "I /art.png",
            "I /steam/apps/730/library_600x900.jpg", "I /steam/apps/730/header.jpg", "S /home", "S /icon.png",
            "F " + std::string(FAVICON_FOR_SITE) }));
    for (auto const& request : artwork.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer the-key");
    for (auto const* server : { &images, &site, &favicons }) {
        for (auto const& request : server->requests())
            EXPECT_FALSE(request.has_header("Authorization")) << request.target;
    }
    for (auto const& request : every_request())
        EXPECT_EQ(request.header("User-Agent"), ICON_USER_AGENT) << request.target;
}

TEST_F(Resolve, AKeyThatWouldInjectAHeaderReachesNoServer)
{
    test::FreshFolders folders;
    images.answer("/steam/apps/730/library_600x900.jpg", image_reply(120));
    // The line break sits inside the key, where trimming does not reach it. The lookup gives up
    // the artwork step alone and still finds its image on the image server.
    EXPECT_TRUE(
        resolve(request_for(Source::Winget, "Steam App 730", std::nullopt, "key\r\nX-Injected: yes")));
    EXPECT_TRUE(artwork.requests().empty());
    EXPECT_EQ(route(), (std::vector<std::string> { "I /steam/apps/730/library_600x900.jpg" }));
    for (auto const& request : every_request()) {
        EXPECT_FALSE(request.has_header("X-Injected"));
        EXPECT_FALSE(request.has_header("Authorization"));
    }
}

TEST_F(Resolve, FaviconRetriesWaitAndDoubleTheDelay)
{
    test::FreshFolders folders;
    favicons.answer(std::string(FAVICON_FOR_SITE), status_reply(429));
    auto slow = services();
    slow.favicon_retry_delay = 150ms;
    EXPECT_FALSE(test::run(runtime, resolve_icon(request_for(Source::Winget, "x", site.url("/home")), slow)));
    auto asked = favicons.requests();
    ASSERT_EQ(asked.size(), 3u);
    // Only lower bounds are checked, as a busy machine can lengthen the waits but not shorten
    // them. The second wait is twice the first: 150 ms, then 300 ms.
    EXPECT_GE(asked[1].at - asked[0].at, 150ms);
    EXPECT_GE(asked[2].at - asked[1].at, 300ms);
}

TEST_F(Resolve, AHomepageTooSlowLeadsToTheFaviconService)
{
    test::FreshFolders folders;
    // The homepage never answers within its client's second; the favicon service has the
    // fixture's client and its full time limit.
    auto options = icon_client_options();
    options.timeout = 1s;
    // Declared here and passed by pointer, so it has to live until the lookup has ended; test::run
    // returns only then.
    LazyIconClient quick([options] { return IconClient::build(options); });
    site.answer("/slow", Reply { .content_type = "image/png", .body = png_bytes(120), .held = true });
    favicons.answer(std::string(FAVICON_FOR_SITE), image_reply(120, "image/x-icon"));
    auto with = services(&quick);
    // Without a client of its own the favicon service would be asked through the quick one and
    // share its one-second limit.
    with.favicon_client = &client;
    auto icon = test::run(runtime, resolve_icon(request_for(Source::Winget, "x", site.url("/slow")), with));
    EXPECT_EQ(icon, image_data_url(png_bytes(120)));
    EXPECT_EQ(favicons.count(FAVICON_FOR_SITE), 1u);
}

// The options are captured by value because the factory is called after this function has
// returned.
LazyIconClient::Factory limited_to(std::chrono::milliseconds limit)
{
    auto options = icon_client_options();
    options.timeout = limit;
    return [options] { return IconClient::build(options); };
}

// Every request runs into its limit, so this test takes at least 15 seconds, three times five,
// plus the waits between them.
TEST_F(Resolve, AFaviconServiceOutOfTimeIsAskedThreeTimes)
{
    test::FreshFolders folders;
    // No answer in time: a time-out like a transport error, so the service is asked again. The
    // limit leaves each request ample time to reach the server and be counted.
    LazyIconClient limited(limited_to(5s));
    favicons.answer(
        std::string(FAVICON_FOR_SITE), Reply { .status = 200, .body = png_bytes(120), .held = true });
    auto icon = test::run(
        runtime, resolve_icon(request_for(Source::Winget, "x", site.url("/home")), services(&limited)));
    EXPECT_FALSE(icon);
    EXPECT_EQ(favicons.count(FAVICON_FOR_SITE), 3u);
}

// The time limit covers the body too: 120 bytes at one a second need 120 seconds and the limit
// ends it after 10. As an answer had already begun, the lookup fails without the retries that a
// missing answer gets.
TEST_F(Resolve, AFaviconBodyOutOfTimeIsAFailedReadAndNotAskedAgain)
{
    test::FreshFolders folders;
    // The headers have ample time; the body would take two minutes.
    LazyIconClient limited(limited_to(10s));
    favicons.answer(std::string(FAVICON_FOR_SITE),
        Reply { .content_type = "image/png", .body = png_bytes(120), .drip = 1s });
    auto icon = test::run(
        runtime, resolve_icon(request_for(Source::Winget, "y", site.url("/home")), services(&limited)));
    EXPECT_FALSE(icon);
    EXPECT_EQ(favicons.count(FAVICON_FOR_SITE), 1u);
}

TEST_F(Resolve, FourLookupsAtOnceAndTheFifthWaitsForAPermit)
{
    test::FreshFolders folders;
    std::vector<std::future<std::optional<std::string>>> lookups;
    auto start_lookup = [&](int i) {
        std::string target = "/held/" + std::to_string(i);
        site.answer(target, Reply { .content_type = "image/png", .body = png_bytes(120), .held = true });
        lookups.push_back(test::start(runtime,
            resolve_icon(
                request_for(Source::Winget, "App" + std::to_string(i), site.url(target)), services())));
    };
    for (int i = 1; i <= 4; ++i)
        start_lookup(i);
    // Waits until all four have reached the server, which proves that the permits are used up
    // before the fifth lookup starts.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(site.wait_for("/held/" + std::to_string(i)));
    // The four stay in flight until released, so a fifth let through without a permit would
    // show in max_in_flight() below.
    start_lookup(5);
    // Ending one lookup gives back one permit, and only then may the request for /held/5 arrive.
    site.release("/held/2");
    ASSERT_TRUE(site.wait_for("/held/5"));
    // The permit came back only after the image had been written.
    EXPECT_TRUE(read_cached_image(*icon_cache_path(Source::Winget, "App2")));
    for (int i : { 1, 3, 4, 5 })
        site.release("/held/" + std::to_string(i));
    for (auto& lookup : lookups)
        EXPECT_TRUE(lookup.get());
    // Exactly four: fewer would mean the lookups ran one after another, five that one ran without
    // a permit.
    EXPECT_EQ(site.max_in_flight(), 4u);
}

TEST_F(Resolve, TwoLookupsOfOneAppBothFetch)
{
    test::FreshFolders folders;
    site.answer("/home", Reply { .content_type = "image/png", .body = png_bytes(120), .held = true });
    auto first = test::start(
        runtime, resolve_icon(request_for(Source::Winget, "Same", site.url("/home")), services()));
    auto second = test::start(
        runtime, resolve_icon(request_for(Source::Winget, "Same", site.url("/home")), services()));
    // Both requests must have arrived before the answer is released; otherwise the second lookup
    // could find the first one's image in the cache and send nothing. Lookups of the same app are
    // not joined into one.
    ASSERT_TRUE(site.wait_for("/home", 2));
    site.release("/home");
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Both wrote the same file, and neither may leave a second or temporary one beside it.
    EXPECT_EQ(test::folder_names(folders.cache()), (std::vector<std::string> { "winget_Same.img" }));
}

// The prefix is compared with its case, so "Image/PNG" and a leading blank fail. The whole value
// counts as well: spaces and tabs are allowed among visible ASCII, but DEL or a byte above it
// rejects an otherwise good type.
TEST(ImageContentType, VisibleAsciiStartingWithImage)
{
    struct Case {
        std::string_view value;
        bool image;
    };
    constexpr Case cases[] = {
        { "image/png", true },
        { "image/svg+xml; charset=utf-8", true },
        { "image/x-icon\t", true },
        { "image/", true },
        { "Image/PNG", false },
        { " image/png", false },
        { "image/png\xC2\xA0", false },
        { "image/png\x7F", false },
        { "text/html", false },
        { "imag", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_image_content_type(c.value), c.image);
    }
}

TEST(FaviconUrl, DomainQueryOfTheHomepagesHost)
{
    // An empty favicon stands for a homepage that has no host to ask about, such as a file or mail
    // address.
    struct Case {
        std::string_view homepage;
        std::optional<std::string_view> favicon;
    };
    constexpr Case cases[] = {
        { "https://Example.COM:8443/path?q#f", "https://fav.test/s2/favicons?domain=example.com&sz=64" },
        { "http://[::1]/", "https://fav.test/s2/favicons?domain=%5B%3A%3A1%5D&sz=64" },
        // "&", "=" and "+" are legal in a host; encoded, they cannot add or change parameters.
        { "http://a&sz=512&domain=attacker.example/",
            "https://fav.test/s2/favicons?domain=a%26sz%3D512%26domain%3Dattacker.example&sz=64" },
        { "http://a+b,c$d/", "https://fav.test/s2/favicons?domain=a%2Bb%2Cc%24d&sz=64" },
        { "http://192.168.0.1:81/", "https://fav.test/s2/favicons?domain=192.168.0.1&sz=64" },
        { "https://bücher.example/", "https://fav.test/s2/favicons?domain=xn--bcher-kva.example&sz=64" },
        { "file:///C:/x.html", std::nullopt },
        { "mailto:someone@example.com", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.homepage);
        auto homepage = url::Url::parse(c.homepage);
        // All homepages must parse, so an empty result below comes from favicon_url and not from a
        // malformed address.
        ASSERT_FALSE(homepage.is_error());
        auto favicon = favicon_url("https://fav.test", *homepage);
        // Stops the test on a mismatch, because the comparison below reads c.favicon whenever
        // favicon holds a value.
        ASSERT_EQ(favicon.has_value(), c.favicon.has_value());
        if (favicon) {
            EXPECT_EQ(favicon->serialize(), *c.favicon);
        }
    }
}

}
}
