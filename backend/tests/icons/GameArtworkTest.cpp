/*
 * Tests how a game's artwork is found, first the parts that only read or build text and then whole
 * lookups against two local servers. The text tests cover app ids, game names, search addresses
 * and the choice of a game from a JSON answer. The lookups go from an app id or a name to a game
 * id, then to its icon list, then to the image; a third way asks the image server directly without
 * a key. The fixture's servers play the artwork service and the image host, and a test must script
 * their answers before it starts a lookup. A lookup that fails at some step gives an empty
 * optional.
 */
#include <icons/GameArtwork.h>

#include "IconTestSupport.h"
#include "StandInServer.h"

#include <gtest/gtest.h>

namespace marl::icons {
namespace {

using records::Source;
using test::image_reply;
using test::png_bytes;
using test::Reply;
using test::StandInServer;
using test::status_reply;

TEST(SteamAppId, ReadFromWingetIdsOnly)
{
    struct Case {
        Source source;
        std::string_view id;
        // Kept as text, not as a number, so "042" keeps its leading zero.
        std::optional<std::string_view> app_id;
    };
    // Only what follows the last backslash counts, so "Steam App 730\x" fails while an ARP prefix
    // is fine. Blanks around the id are dropped, but exactly one blank may stand between the
    // words. The digits must be ASCII: the bytes D9 A1 are an Arabic-Indic digit one in UTF-8 and
    // are refused.
    std::vector<Case> const cases {
        { Source::Winget, "ARP\\Machine\\X64\\Steam App 730", "730" },
        { Source::Winget, "Steam App 730", "730" },
        { Source::Winget, "STEAM APP 730", "730" },
        { Source::Winget, "sTeAm aPp 1", "1" },
        { Source::Winget, "Steam App 042", "042" },
        { Source::Winget, "ARP\\User\\X86\\  Steam App 730 ", "730" },
        { Source::Winget, "Steam App 730\t", "730" },
        { Source::Winget, "Steam App", std::nullopt },
        { Source::Winget, "Steam App ", std::nullopt },
        { Source::Winget, "Steam App 73a", std::nullopt },
        { Source::Winget, "Steam  App 730", std::nullopt },
        { Source::Winget, "Steam App -730", std::nullopt },
        { Source::Winget, "Steam App 7 30", std::nullopt },
        { Source::Winget, "Steam App 730\\x", std::nullopt },
        { Source::Winget, "Steam App \xD9\xA1", std::nullopt },
        { Source::Winget, "Valve.Steam", std::nullopt },
        { Source::Scoop, "Steam App 730", std::nullopt },
        { Source::Choco, "Steam App 730", std::nullopt },
        { Source::MsStore, "Steam App 730", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(records::source_name(c.source)) + " " + std::string(c.id));
        EXPECT_EQ(steam_app_id(c.source, c.id), c.app_id);
    }
}

TEST(GameName, NormalizedWithoutSignsAndExtraBlanks)
{
    struct Case {
        std::string_view name, normalized;
    };
    // Blanks are trimmed and collapsed as if the signs had never been there: "© Studio" leaves no
    // blank in front. The no-break space U+00A0 and the em space U+2003 count as blanks too. Case
    // is kept here; ignoring it is left to the comparison of names.
    constexpr Case cases[] = {
        { "Half-Life\xE2\x84\xA2  2 ", "Half-Life 2" },
        { "Half-Life 2", "Half-Life 2" },
        { "Half-Life\xC2\xAE 2", "Half-Life 2" },
        { "\xC2\xA9 Studio", "Studio" },
        { " \u00A0a\u2003\n b\t", "a b" },
        { "\xC2\xA9\xC2\xAE\xE2\x84\xA2", "" },
        { "CaSe KePt", "CaSe KePt" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_game_name(c.name), c.normalized);
    }
}

TEST(GameName, SearchAddressTakesTheNameAsOnePathSegment)
{
    struct Case {
        std::string_view name, address;
    };
    // An unescaped slash would split "AC/DC Live" into two segments, and a bare ? or # would end
    // the path. The name is normalized first, so the trademark sign is gone and two blanks become
    // one %20. Other characters are escaped byte by byte in UTF-8, é as %C3%A9.
    constexpr Case cases[] = {
        { "AC/DC Live", "https://art.test/api/v2/search/autocomplete/AC%2FDC%20Live" },
        { "Pok\xC3\xA9mon", "https://art.test/api/v2/search/autocomplete/Pok%C3%A9mon" },
        { "Half-Life\xE2\x84\xA2  2", "https://art.test/api/v2/search/autocomplete/Half-Life%202" },
        { "100% ?#", "https://art.test/api/v2/search/autocomplete/100%25%20%3F%23" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto address = steamgrid_search_url("https://art.test/api/v2", c.name);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->serialize(), c.address);
    }
    EXPECT_FALSE(steamgrid_search_url("not a base", "x"));
}

json::Value parse(std::string_view text)
{
    auto value = json::parse_value(text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so needs a void function.
    // On an error the caller gets a default Value and the test goes on, already marked as failed.
    EXPECT_FALSE(value.is_error()) << text;
    return value.is_error() ? json::Value {} : value.release_value();
}

TEST(SteamGridAnswers, GameIdOfASteamApp)
{
    struct Case {
        std::string_view data;
        std::optional<std::int64_t> id;
    };
    // The data may be one game or a list, and of a list just the first element is looked at, even
    // if it has no id. An id must be a whole number that fits in 64 signed bits:
    // 9223372036854775807 passes and one more doesn't. Negative ids are valid.
    constexpr Case cases[] = {
        { R"({"id":7,"name":"x"})", 7 },
        { R"([{"id":7},{"id":8}])", 7 },
        { R"([{"name":"no id"},{"id":8}])", std::nullopt },
        { R"({"name":"no id"})", std::nullopt },
        { R"([])", std::nullopt },
        { R"({"id":1.5})", std::nullopt },
        { R"({"id":"7"})", std::nullopt },
        { R"({"id":9223372036854775807})", 9223372036854775807 },
        { R"({"id":9223372036854775808})", std::nullopt },
        { R"({"id":-3})", -3 },
        { R"("7")", std::nullopt },
        { R"(null)", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(steamgrid_game_id(parse(c.data)), c.id);
    }
}

TEST(SteamGridAnswers, PicksTheHitNamedLikeTheGame)
{
    struct Case {
        std::string_view name, data, game;
        std::optional<std::int64_t> id;
    };
    // Names are compared normalized and lower-cased, so "Half-Life® 2" matches "HALF-LIFE 2".
    // Without a match the first element decides. Once an element is chosen its id is final: the
    // match with id 2.5 gives nothing, although a later element has the same name and a good id.
    constexpr Case cases[] = {
        { "match that is not first", R"([{"id":1,"name":"Half-Life"},{"id":2,"name":"Half-Life® 2"}])",
            "HALF-LIFE 2", 2 },
        { "no match takes the first", R"([{"id":1,"name":"Portal"},{"id":2,"name":"Portal 2"}])", "Portal 3",
            1 },
        { "first match of several", R"([{"id":1,"name":"x"},{"id":2,"name":"Doom"},{"id":3,"name":"DOOM"}])",
            "doom", 2 },
        { "names that are no text do not match", R"([{"id":1},{"id":2,"name":5},{"id":3,"name":"X"}])", "x",
            3 },
        // The dotted capital I lower-cases to "i" and a combining dot only by the full mapping.
        { "full lower-casing", R"([{"id":1,"name":"a"},{"id":2,"name":"\u0130stanbul"}])", "i\xCC\x87stanbul",
            2 },
        { "empty list", R"([])", "x", std::nullopt },
        { "an object", R"({"id":1,"name":"x"})", "x", std::nullopt },
        { "match with a fractional id", R"([{"id":1,"name":"a"},{"id":2.5,"name":"b"},{"id":3,"name":"b"}])",
            "b", std::nullopt },
        { "first without an id and no match", R"([{"name":"a"},{"id":2,"name":"b"}])", "c", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steamgrid_pick_game(parse(c.data), c.game), c.id);
    }
}

// Two servers give the artwork service and the image host different origins, so a test can see
// which requests carry the key and which don't.
class GameArtwork : public ::testing::Test {
protected:
    std::optional<std::string> by_app_id(std::string key, std::string app_id)
    {
        return test::run(
            runtime, steamgrid_by_steam_app_id(client, api(), std::move(key), std::move(app_id)));
    }
    std::optional<std::string> by_name(std::string key, std::string name)
    {
        return test::run(runtime, steamgrid_by_name(client, api(), std::move(key), std::move(name)));
    }
    std::optional<std::string> from_images(std::string app_id)
    {
        return test::run(runtime, steam_image_server(client, images.origin(), std::move(app_id)));
    }
    // The base has no slash at the end; the lookups append paths such as /games/steam/730 to it.
    std::string api() const { return artwork.url("/api/v2"); }

    // A game 7 whose first icon with a text url points at the image server.
    void script_game_seven()
    {
        artwork.answer("/api/v2/games/steam/730", { .body = R"({"success":true,"data":{"id":7}})" });
        artwork.answer("/api/v2/icons/game/7",
            { .body = R"({"data":[{"url":null},{"id":1},{"url":")" + images.url("/icon.png") + R"("}]})" });
    }

    StandInServer artwork;
    StandInServer images;
    runtime::Runtime runtime { 2, 1 };
    std::shared_ptr<IconClient const> client = IconClient::build(icon_client_options());
};

TEST_F(GameArtwork, BySteamAppIdWithTheKeyAsBearerToken)
{
    script_game_seven();
    images.answer("/icon.png", image_reply(120));
    EXPECT_EQ(by_app_id("secret-key", "730"), png_bytes(120));

    EXPECT_EQ(
        artwork.targets(), (std::vector<std::string> { "/api/v2/games/steam/730", "/api/v2/icons/game/7" }));
    for (auto const& request : artwork.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer secret-key");
    // ASSERT, since the checks below index the first request and would read past an empty list.
    ASSERT_EQ(images.targets(), (std::vector<std::string> { "/icon.png" }));
    EXPECT_FALSE(images.requests()[0].has_header("Authorization"))
        << "the key goes to the artwork service only";
    EXPECT_EQ(images.requests()[0].header("User-Agent"), ICON_USER_AGENT);
}

TEST_F(GameArtwork, EachFailingStepAnswersNothing)
{
    // Each row breaks one step and keeps the replies of the others good, so an empty result can
    // come only from the broken step.
    struct Case {
        std::string_view name;
        Reply game, icons;
        Reply image;
    };
    auto icon_list = [&](std::string list) { return Reply { .body = R"({"data":)" + list + "}" }; };
    std::string good_list = R"([{"url":")" + images.url("/icon.png") + R"("}])";
    // In the row whose first text url doesn't parse, a good url follows. The lookup must still
    // fail, since the first text url is the only one tried. The 404 row has a body of 500 bytes,
    // so it is the status and not the size that rules it out.
    std::vector<Case> const cases {
        { "wrong key", status_reply(401), icon_list(good_list), image_reply(120) },
        { "not JSON", Reply { .body = "<html>" }, icon_list(good_list), image_reply(120) },
        { "no game id", Reply { .body = R"({"data":{"name":"x"}})" }, icon_list(good_list),
            image_reply(120) },
        { "icon list not an array", Reply { .body = R"({"data":{"id":7}})" }, icon_list("{}"),
            image_reply(120) },
        { "no text url", Reply { .body = R"({"data":{"id":7}})" }, icon_list(R"([{"url":1}])"),
            image_reply(120) },
        { "first text url does not parse", Reply { .body = R"({"data":{"id":7}})" },
            icon_list(R"([{"url":"no scheme"},{"url":")" + images.url("/icon.png") + R"("}])"),
            image_reply(120) },
        { "image of 99 bytes", Reply { .body = R"({"data":{"id":7}})" }, icon_list(good_list),
            image_reply(99) },
        { "image answers 404", Reply { .body = R"({"data":{"id":7}})" }, icon_list(good_list),
            status_reply(404, std::string(500, 'x')) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        artwork.answer("/api/v2/games/steam/730", c.game);
        artwork.answer("/api/v2/icons/game/7", c.icons);
        images.answer("/icon.png", c.image);
        EXPECT_FALSE(by_app_id("key", "730"));
    }
    // The game and the icon list of the last row were good and are still scripted, so changing the
    // image alone makes the lookup succeed. With the 99-byte row above, this fixes the smallest
    // accepted size at 100 bytes.
    images.answer("/icon.png", image_reply(100));
    EXPECT_EQ(by_app_id("key", "730"), png_bytes(100)) << "100 bytes are enough";
}

TEST_F(GameArtwork, AKeyThatWouldInjectAHeaderSendsNoRequest)
{
    // Everything is scripted to succeed, so an empty result comes from the key and not from a
    // missing answer.
    script_game_seven();
    images.answer("/icon.png", image_reply(120));
    // A line break in the key would end the Authorization header and start another one. The other
    // control characters, 0x01 and 0x7F, are refused as well.
    for (std::string key : { "abc\r\nX-Injected: 1", "abc\ndef", "abc\x01", "abc\x7F" }) {
        EXPECT_FALSE(by_app_id(key, "730"));
        EXPECT_FALSE(by_name(key, "Game"));
    }
    // The results alone wouldn't show whether the key had been sent; the empty request lists do.
    EXPECT_TRUE(artwork.requests().empty());
    EXPECT_TRUE(images.requests().empty());
}

TEST_F(GameArtwork, ByNamePicksFromTheSearch)
{
    // The wanted game is second in the list and differs in case, so taking the first hit would ask
    // for the icons of game 1. Its id -4 must reach the next path with its sign.
    artwork.answer("/api/v2/search/autocomplete/AC%2FDC%20Live",
        { .body = R"({"data":[{"id":1,"name":"Other"},{"id":-4,"name":"ac/dc LIVE"}]})" });
    artwork.answer(
        "/api/v2/icons/game/-4", { .body = R"({"data":[{"url":")" + images.url("/dc.png") + R"("}]})" });
    images.answer("/dc.png", image_reply(300));
    EXPECT_EQ(by_name("k", "AC/DC\xE2\x84\xA2 Live"), png_bytes(300));
    EXPECT_EQ(artwork.targets(),
        (std::vector<std::string> { "/api/v2/search/autocomplete/AC%2FDC%20Live", "/api/v2/icons/game/-4" }));

    // None of these bodies holds a usable hit: the outer value is a list, data is missing, or data
    // is empty or an object instead of a list.
    for (std::string_view data : { "[]", "{}", R"({"data":[]})", R"({"data":{"id":1}})", R"({"other":1})" }) {
        SCOPED_TRACE(data);
        artwork.answer("/api/v2/search/autocomplete/Nothing", { .body = std::string(data) });
        EXPECT_FALSE(by_name("k", "Nothing"));
    }
}

TEST_F(GameArtwork, ImageServerTriesBothImagesInOrder)
{
    // The tall library image is asked for first, and its 404 sends the lookup on to the header
    // image.
    images.answer("/steam/apps/730/library_600x900.jpg", status_reply(404));
    images.answer("/steam/apps/730/header.jpg", image_reply(40'000, "image/jpeg"));
    EXPECT_EQ(from_images("730"), png_bytes(40'000));
    EXPECT_EQ(images.targets(),
        (std::vector<std::string> { "/steam/apps/730/library_600x900.jpg", "/steam/apps/730/header.jpg" }));

    // A good first image ends the lookup, so the header image is never requested. The leading zero
    // of "042" must survive into the path.
    images.answer("/steam/apps/042/library_600x900.jpg", image_reply(150));
    EXPECT_EQ(from_images("042"), png_bytes(150));
    EXPECT_EQ(images.count("/steam/apps/042/header.jpg"), 0u);

    // Nothing is scripted for app 9, so both images fail. The count shows that the second was
    // tried, once, before the lookup gave up.
    EXPECT_FALSE(from_images("9"));
    EXPECT_EQ(images.count("/steam/apps/9/header.jpg"), 1u);
    // Covers the requests of all three lookups above, failed ones included.
    for (auto const& request : images.requests())
        EXPECT_FALSE(request.has_header("Authorization"));
}

}
}
