/*
 * Runs `app_icon`, `refetch_missing_icons` and `clear_icon_cache` through the dispatcher, with
 * local servers in place of the icon services and of the apps' homepages. Tests check three things
 * together: the answer, the files left in the cache folder, and the requests that reached the
 * servers. A found image is kept as an `.img` file and a failed lookup as a `.none` marker, so
 * tests plant such files to steer a lookup and look for them afterwards. The last two tests hold
 * replies back to show that at most four lookups run at once and that the rest wait without
 * blocking other commands.
 */
#include <commands/CommandTestSupport.h>
#include <icons/IconCache.h>
#include <icons/IconClient.h>

#include <icons/IconTestSupport.h>
#include <icons/StandInServer.h>
#include <icons/UnremovableCache.h>

#include <gtest/gtest.h>

using marl::testing::set_variable;

namespace marl::icons {
namespace {

using namespace std::chrono_literals;
using commands::Answer;
using marl::test::failed;
using marl::test::ok;
using test::image_reply;
using test::png_bytes;
using test::Reply;
using test::StandInServer;

// The quotes turn the data URL into the JSON string that forms the answer's body.
std::string data_url_answer(std::string_view bytes)
{
    return "\"" + image_data_url(bytes) + "\"";
}

// The three commands through the real dispatcher, the services aimed at stand-in servers by
// their settings' environment variables.
class IconCommands : public marl::test::CommandTest {
protected:
    // The base class prepares its environment first, so the variables set here are the ones in
    // force. `site` needs no variable: its addresses are passed to the commands as homepages.
    void SetUp() override
    {
        CommandTest::SetUp();
        set_variable("MARL_STEAMGRID_API", artwork.url("/api/v2"));
        set_variable("MARL_STEAM_IMAGES", images.origin());
        set_variable("MARL_FAVICON_SERVICE", favicons.origin());
    }

    // Only names the folder and does not create it, so tests can take its absence as proof that a
    // command wrote nothing.
    std::filesystem::path cache() const { return folder() / "data" / "marl" / "icons"; }

    // Sums over all four servers, so a total that stays the same means that none of them was
    // contacted.
    std::size_t request_count() const
    {
        return artwork.requests().size() + images.requests().size() + favicons.requests().size()
            + site.requests().size();
    }

    // Dispatches on `runtime` and answers a future of the call's answer.
    std::future<Answer> dispatch(runtime::Runtime& runtime, std::string name, std::string_view arguments)
    {
        // Shared with the callback, because the call may be answered on a worker thread after this
        // function has returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        commands::Call call { std::move(name), commands::Payload { marl::test::parse_json(arguments) }, m_app,
            commands::Resolver([promise](Answer a) { promise->set_value(std::move(a)); }) };
        EXPECT_TRUE(commands::dispatch_command(runtime, call));
        return answer;
    }

    // Takes events until none arrives for 100 ms. It therefore always ends with that pause, and
    // must run after the command has answered if it is to see all of its events.
    std::vector<shell::SentEvent> events(std::shared_ptr<shell::EventQueue> const& queue)
    {
        std::vector<shell::SentEvent> events;
        while (auto event = queue->pop(100ms))
            events.push_back(std::move(*event));
        return events;
    }

    StandInServer artwork;
    StandInServer images;
    StandInServer favicons;
    StandInServer site;
};

TEST_F(IconCommands, AppIconArgumentErrors)
{
    struct Case {
        std::string_view arguments;
        std::string_view error;
    };
    // The last two rows also show that optional arguments may be left out: `homepage` is missing
    // there and the error is about a later key.
    constexpr Case cases[] = {
        { R"({"id":"x"})",
            "invalid args `source` for command `app_icon`: command app_icon missing required key source" },
        { R"({"source":"Winget"})",
            "invalid args `source` for command `app_icon`: unknown variant `Winget`, expected one "
            "of `winget`, `scoop`, `choco`, `msstore`, `local`" },
        { R"({"source":"winget"})",
            "invalid args `id` for command `app_icon`: command app_icon missing required key id" },
        { R"({"source":"winget","id":"x","homepage":5})",
            "invalid args `homepage` for command `app_icon`: invalid type: integer `5`, expected a string" },
        { R"({"source":"winget","id":"x","steamgridKey":true})",
            "invalid args `steamgridKey` for command `app_icon`: invalid type: boolean `true`, expected a "
            "string" },
        { R"({"source":"winget","id":"x","gameName":[]})",
            "invalid args `gameName` for command `app_icon`: invalid type: sequence, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("app_icon", c.arguments), failed(std::string(c.error)));
    }
    // Arguments are checked before any work starts, so a bad call leaves neither a request nor a
    // cache folder behind.
    EXPECT_EQ(request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(IconCommands, AppIconAnswersTheCacheWithoutTheNetwork)
{
    // File names join source and id, with characters such as `.` and `/` turned into `_`:
    // `extras/vscode` from scoop becomes `scoop_extras_vscode`.
    marl::test::write_file(cache() / "winget_Mozilla_Firefox.img", "\x89PNG-cached");
    // A marker holds the time of the failed lookup in Unix seconds. With the current time it is
    // fresh, so the answer is null without a new lookup.
    marl::test::write_file(cache() / "scoop_extras_vscode.none", std::to_string(*unix_seconds_now()));
    // An optional argument sent as null has to act like one left out, so both forms expect the
    // same answers.
    for (std::string_view extra : { "", R"(,"homepage":null,"steamgridKey":null,"gameName":null)" }) {
        SCOPED_TRACE(extra);
        EXPECT_EQ(call("app_icon", R"({"source":"winget","id":"Mozilla.Firefox")" + std::string(extra) + "}"),
            ok(data_url_answer("\x89PNG-cached")));
        EXPECT_EQ(call("app_icon", R"({"source":"scoop","id":"extras/vscode")" + std::string(extra) + "}"),
            ok("null"));
    }
    EXPECT_EQ(request_count(), 0u);
}

TEST_F(IconCommands, AppIconLooksUpOnceAndThenAnswersFromTheCache)
{
    site.answer("/home", image_reply(120));
    // The extra member `force` has no effect: the second call below is still answered from the
    // cache.
    auto arguments
        = R"({"source":"winget","id":"Some.App","homepage":")" + site.url("/home") + R"(","force":1})";
    EXPECT_EQ(call("app_icon", arguments), ok(data_url_answer(png_bytes(120))));
    EXPECT_EQ(call("app_icon", arguments), ok(data_url_answer(png_bytes(120))));
    EXPECT_EQ(site.count("/home"), 1u);
    EXPECT_EQ(test::folder_names(cache()), (std::vector<std::string> { "winget_Some_App.img" }));

    // Nothing found: null, and a marker keeps the next call off the network.
    EXPECT_EQ(call("app_icon", R"({"source":"choco","id":"gone","homepage":")" + site.url("/gone") + R"("})"),
        ok("null"));
    // Counted after the first failure, since that lookup may have tried several servers. Only a
    // rise from here on would mean that the marker was passed over.
    auto asked = request_count();
    EXPECT_EQ(call("app_icon", R"({"source":"choco","id":"gone","homepage":")" + site.url("/gone") + R"("})"),
        ok("null"));
    EXPECT_EQ(request_count(), asked);
    EXPECT_TRUE(std::filesystem::exists(cache() / "choco_gone.none"));
}

TEST_F(IconCommands, AppIconAsksThePackageSourceForTheHomepage)
{
    // The simulated winget knows the homepage of `Sim.App`, so the image can be found only if the
    // command asks it.
    marl::test::sim_file("catalog.json",
        R"({"winget":[{"id":"Sim.App","name":"Sim App","version":"1.0","homepage":")" + site.url("/sim-home")
            + R"("}]})");
    site.answer("/sim-home", image_reply(130));
    // A homepage of blanks counts as none, which sends the lookup to the package source.
    EXPECT_EQ(call("app_icon", R"({"source":"winget","id":"Sim.App","homepage":"   "})"),
        ok(data_url_answer(png_bytes(130))));
    // The quotes belong to the searched text, so only `show` as a whole string counts, not a
    // longer word that contains it.
    EXPECT_EQ(marl::test::count_calls_containing(R"("show")"), 1u);

    // A sent homepage is used as it is; the source is not asked.
    site.answer("/sent", image_reply(140));
    EXPECT_EQ(
        call("app_icon", R"({"source":"winget","id":"Other.App","homepage":")" + site.url("/sent") + R"("})"),
        ok(data_url_answer(png_bytes(140))));
    EXPECT_EQ(marl::test::count_calls_containing(R"("show")"), 1u);

    // A local app has no homepage to ask for: the lookup fails without a request.
    auto asked = request_count();
    // The JSON escapes give the id `C:\Downloads\setup.exe`. The colon, the backslashes and the
    // dot each become `_`, which makes the marker's name `local_C__Downloads_setup_exe.none`.
    EXPECT_EQ(call("app_icon", R"({"source":"local","id":"C:\\Downloads\\setup.exe"})"), ok("null"));
    EXPECT_EQ(request_count(), asked);
    EXPECT_TRUE(std::filesystem::exists(cache() / "local_C__Downloads_setup_exe.none"));
}

TEST_F(IconCommands, RefetchOfNothingSendsOneEvent)
{
    // Subscribed before the call, so that its events land in this queue.
    auto queue = m_app->subscribe();
    // An empty list still sends its opening 0 of 0 event, so a listener hears from every accepted
    // call.
    EXPECT_EQ(call("refetch_missing_icons", R"({"items":[]})"), ok(R"({"fetched":0,"failed":0})"));
    auto sent = events(queue);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "icon-refetch-progress");
    EXPECT_EQ(sent[0].payload, R"({"current":0,"total":0})");

    // Items that all have images are not counted at all.
    marl::test::write_file(cache() / "winget_A.img", "x");
    // An item may be an object or an array of its values in fixed order, beginning with source and
    // id. Both items here name the same cached image, so the total stays 0.
    EXPECT_EQ(
        call("refetch_missing_icons", R"({"items":[{"source":"winget","id":"A"},["winget","A",null,null]]})"),
        ok(R"({"fetched":0,"failed":0})"));
    sent = events(queue);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, R"({"current":0,"total":0})");
    EXPECT_EQ(request_count(), 0u);
}

TEST_F(IconCommands, RefetchLooksUpTheMissingItemsOneByOne)
{
    // Three starting states: a usable image, which takes its item out of the work; a fresh marker,
    // which a refetch must not respect; and an image file of zero bytes, which counts as missing.
    marl::test::write_file(cache() / "winget_Cached.img", "x");
    marl::test::write_file(cache() / "winget_Marked.none", std::to_string(*unix_seconds_now()));
    marl::test::write_file(cache() / "scoop_Empty.img", "");
    site.answer("/marked", image_reply(120));
    site.answer("/twice", image_reply(121));
    images.answer("/steam/apps/440/library_600x900.jpg", image_reply(122));
    // Seven items, of which `Cached` drops out, leaving a total of 6. `Marked`, both `Twice` and
    // the Steam app are fetched, which makes 4. `Empty`, whose homepage is no usable address, and
    // the local app, which has none, make the 2 failures.
    std::string items = R"([
        {"source":"winget","id":"Cached","homepage":")"
        + site.url("/cached") + R"("},
        {"source":"winget","id":"Marked","homepage":")"
        + site.url("/marked") + R"("},
        {"source":"scoop","id":"Empty","homepage":"no scheme"},
        {"source":"choco","id":"Twice","homepage":")"
        + site.url("/twice") + R"("},
        ["choco","Twice",")"
        + site.url("/twice") + R"(",null],
        {"source":"local","id":"C:\\setup.exe"},
        {"source":"winget","id":"Steam App 440","gameName":"Team Game","unknown":true}
    ])";
    auto queue = m_app->subscribe();
    EXPECT_EQ(call("refetch_missing_icons", R"({"items":)" + items + R"(,"steamgridKey":"cmd-key"})"),
        ok(R"({"fetched":4,"failed":2})"));

    std::vector<std::string> payloads;
    for (auto const& event : events(queue)) {
        EXPECT_EQ(event.name, "icon-refetch-progress");
        payloads.push_back(event.payload);
    }
    std::vector<std::string> expected;
    // Seven events for six items: 0 of 6 before the first lookup, then one after each item, failed
    // ones included.
    for (int i = 0; i <= 6; ++i)
        expected.push_back(R"({"current":)" + std::to_string(i) + R"(,"total":6})");
    EXPECT_EQ(payloads, expected);

    // The fresh marker was removed first; the second "Twice" found the first one's image.
    EXPECT_EQ(site.count("/marked"), 1u);
    EXPECT_EQ(site.count("/twice"), 1u);
    EXPECT_EQ(site.count("/cached"), 0u);
    EXPECT_EQ(test::read_file(cache() / "winget_Marked.img"), png_bytes(120));
    EXPECT_FALSE(std::filesystem::exists(cache() / "winget_Marked.none"));
    EXPECT_TRUE(std::filesystem::exists(cache() / "scoop_Empty.none"));
    EXPECT_TRUE(std::filesystem::exists(cache() / "local_C__setup_exe.none"));
    // One key for all items, and only the artwork service sees it.
    ASSERT_EQ(artwork.targets(), (std::vector<std::string> { "/api/v2/games/steam/440" }));
    EXPECT_EQ(artwork.requests()[0].header("Authorization"), "Bearer cmd-key");
    for (auto const* server : { &images, &site, &favicons }) {
        for (auto const& request : server->requests())
            EXPECT_FALSE(request.has_header("Authorization"));
    }
}

TEST_F(IconCommands, WithoutALocalFolderItemsFailAndClearingSucceeds)
{
    if (!marl::testing::forget_user_folder(marl::platform::KnownFolder::LocalAppData))
        GTEST_SKIP() << "the system always names a local folder here";
    auto queue = m_app->subscribe();
    // With no folder to keep an image in, the item fails before any request is made, although its
    // homepage is given. Progress is still reported, from 0 of 1 to 1 of 1.
    EXPECT_EQ(call("refetch_missing_icons",
                  R"({"items":[{"source":"winget","id":"A","homepage":")" + site.url("/a") + R"("}]})"),
        ok(R"({"fetched":0,"failed":1})"));
    std::vector<std::string> payloads;
    for (auto const& event : events(queue))
        payloads.push_back(event.payload);
    EXPECT_EQ(
        payloads, (std::vector<std::string> { R"({"current":0,"total":1})", R"({"current":1,"total":1})" }));
    EXPECT_EQ(call("app_icon", R"({"source":"winget","id":"A","homepage":")" + site.url("/a") + R"("})"),
        ok("null"));
    // Without a local folder there can be no cache, so clearing has nothing to do and succeeds.
    EXPECT_EQ(call("clear_icon_cache"), ok("null"));
    EXPECT_EQ(request_count(), 0u);
}

TEST_F(IconCommands, RefetchArgumentErrorsComeBeforeAnyEvent)
{
    struct Case {
        std::string_view arguments;
        std::string_view error;
    };
    // The whole list is read before work begins: one bad item after a sound one fails the call.
    // The last row would send a 0 of 0 event for its empty list if the key were checked any later.
    constexpr Case cases[] = {
        { R"({})",
            "invalid args `items` for command `refetch_missing_icons`: command refetch_missing_icons missing "
            "required key items" },
        { R"({"items":[{"source":"winget","id":"a"},{"id":"b"}]})",
            "invalid args `items` for command `refetch_missing_icons`: missing field `source`" },
        { R"({"items":[{"source":"winget","id":"a"},{"source":"Winget","id":"b"}]})",
            "invalid args `items` for command `refetch_missing_icons`: unknown variant `Winget`, expected "
            "one of "
            "`winget`, `scoop`, `choco`, `msstore`, `local`" },
        { R"({"items":[],"steamgridKey":1})",
            "invalid args `steamgridKey` for command `refetch_missing_icons`: invalid type: integer `1`, "
            "expected a string" },
    };
    auto queue = m_app->subscribe();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("refetch_missing_icons", c.arguments), failed(std::string(c.error)));
    }
    EXPECT_TRUE(events(queue).empty());
}

TEST_F(IconCommands, ClearIconCacheTwice)
{
    EXPECT_EQ(call("clear_icon_cache"), ok("null"));
    EXPECT_FALSE(std::filesystem::exists(cache())) << "clearing creates nothing";

    marl::test::write_file(cache() / "winget_A.img", "x");
    marl::test::write_file(cache() / "winget_B.none", "1");
    EXPECT_EQ(call("clear_icon_cache"), ok("null"));
    // The folder itself goes, not only the images and markers in it.
    EXPECT_FALSE(std::filesystem::exists(cache()));
    EXPECT_EQ(call("clear_icon_cache"), ok("null"));

    // The folder comes back with the next lookup.
    site.answer("/home", image_reply(120));
    EXPECT_EQ(call("app_icon", R"({"source":"winget","id":"A","homepage":")" + site.url("/home") + R"("})"),
        ok(data_url_answer(png_bytes(120))));
    EXPECT_TRUE(std::filesystem::exists(cache() / "winget_A.img"));
}

TEST_F(IconCommands, ClearIconCacheAnswersTheSystemError)
{
    // Has to live until the call has answered, as it keeps the folder from being removed.
    // `expected()` is empty where the system offers no way to do that, and otherwise holds the
    // exact error text.
    test::UnremovableCache unremovable(cache());
    if (!unremovable.expected())
        GTEST_SKIP() << "no way to make a folder unremovable here";
    EXPECT_EQ(call("clear_icon_cache"), failed(*unremovable.expected()));
}

// Only a missing folder is nothing to clear: one that cannot even be looked at may still be full.
TEST_F(IconCommands, ClearIconCacheAnswersAFolderThatCannotBeLookedAt)
{
    // The link points at its own name, so resolving any path beneath it never ends and the system
    // gives up. Error 40 with this text is what Linux reports.
    std::filesystem::create_directory_symlink("loop", folder() / "loop");
    marl::testing::set_user_folder(marl::platform::KnownFolder::LocalAppData, folder() / "loop");
    EXPECT_EQ(call("clear_icon_cache"), failed("Too many levels of symbolic links (os error 40)"));
}

// One worker thread: calls start their lookups in the order they were dispatched, so the order
// in which they wait for a permit is known.
TEST_F(IconCommands, FourLookupsAtOnceServedFirstComeFirstServed)
{
    runtime::Runtime one_worker { 1, 1 };
    std::vector<std::future<Answer>> answers;
    // Futures are kept in the order of dispatch, which with one worker is also the order in which
    // the lookups start.
    auto app_icon = [&](std::string id, std::string target) {
        answers.push_back(dispatch(one_worker, "app_icon",
            R"({"source":"winget","id":")" + id + R"(","homepage":")" + site.url(target) + R"("})"));
    };
    for (int i = 1; i <= 4; ++i) {
        site.answer("/held/" + std::to_string(i),
            Reply { .content_type = "image/png", .body = png_bytes(120), .held = true });
        app_icon("Held" + std::to_string(i), "/held/" + std::to_string(i));
    }
    // All four requests must have arrived before more lookups are dispatched; only then is it
    // certain that the held ones own every permit.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(site.wait_for("/held/" + std::to_string(i)));
    for (int i = 1; i <= 4; ++i) {
        site.answer("/waiting/" + std::to_string(i), image_reply(120));
        app_icon("Waiting" + std::to_string(i), "/waiting/" + std::to_string(i));
    }
    // A cache hit and another command go on while every permit is taken.
    marl::test::write_file(cache() / "winget_Hit.img", "x");
    // With a single worker this can finish only if the lookups wait without occupying the thread.
    auto hit = dispatch(one_worker, "app_icon", R"({"source":"winget","id":"Hit"})");
    ASSERT_EQ(hit.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(hit.get(), ok(data_url_answer("x")));
    // The item is already cached, so the refetch has nothing to look up and needs no permit.
    auto other
        = dispatch(one_worker, "refetch_missing_icons", R"({"items":[{"source":"winget","id":"Hit"}]})");
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), ok(R"({"fetched":0,"failed":0})"));
    // The held four stay in flight until released, so a waiting lookup let through without a
    // permit would also show in max_in_flight() below.
    EXPECT_EQ(site.targets().size(), 4u) << "the waiting lookups have no permit";

    // Frees one permit only. The four waiting lookups have to pass through it one after another,
    // so the order in which their requests arrive is the order of the queue.
    site.release("/held/1");
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(site.wait_for("/waiting/" + std::to_string(i)));
    std::vector<std::string> waiting_order;
    for (auto const& target : site.targets()) {
        if (target.starts_with("/waiting/"))
            waiting_order.push_back(target);
    }
    EXPECT_EQ(
        waiting_order, (std::vector<std::string> { "/waiting/1", "/waiting/2", "/waiting/3", "/waiting/4" }));
    for (int i = 2; i <= 4; ++i)
        site.release("/held/" + std::to_string(i));
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), ok(data_url_answer(png_bytes(120))));
    // Exactly four: the limit was reached by the held lookups and never passed, even while permits
    // were handed on.
    EXPECT_EQ(site.max_in_flight(), 4u);
}

TEST_F(IconCommands, AHundredQueuedLookupsLeaveOtherCommandsFree)
{
    std::vector<std::future<Answer>> answers;
    for (int i = 1; i <= 4; ++i) {
        site.answer("/held/" + std::to_string(i),
            Reply { .content_type = "image/png", .body = png_bytes(120), .held = true });
        answers.push_back(dispatch(m_runtime, "app_icon",
            R"({"source":"winget","id":"Held)" + std::to_string(i) + R"(","homepage":")"
                + site.url("/held/" + std::to_string(i)) + R"("})"));
    }
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(site.wait_for("/held/" + std::to_string(i)));
    // The ids differ, so no lookup can profit from another's marker. The server has no reply
    // prepared for `/none`, so each of them ends in null.
    for (int i = 0; i < 100; ++i) {
        answers.push_back(dispatch(m_runtime, "app_icon",
            R"({"source":"scoop","id":"queued)" + std::to_string(i) + R"(","homepage":")" + site.url("/none")
                + R"("})"));
    }

    marl::test::write_file(cache() / "winget_Hit.img", "x");
    // From here to the count of targets, every permit is taken and the queue is full, yet each
    // call has to come back.
    EXPECT_EQ(call("app_icon", R"({"source":"winget","id":"Hit"})"), ok(data_url_answer("x")));
    EXPECT_EQ(call("scoop_known_buckets").ok, true);
    EXPECT_EQ(call("clear_icon_cache", R"({"unused":1})").ok, true);
    EXPECT_EQ(site.targets().size(), 4u);

    for (int i = 1; i <= 4; ++i)
        site.release("/held/" + std::to_string(i));
    std::size_t found = 0;
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
        // Adds 1 for each answer that holds an image; only the four held lookups have one, out of
        // 104.
        found += answer.get().body != "null";
    }
    EXPECT_EQ(found, 4u);
    EXPECT_EQ(site.count("/none"), 100u);
    // The limit covers whole lookups, not one server, so requests that go on to the favicon
    // service stay within it as well.
    EXPECT_LE(site.max_in_flight(), 4u);
    EXPECT_LE(favicons.max_in_flight(), 4u);
}

}
}
