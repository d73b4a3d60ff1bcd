/*
 * Times the search for a page's best icon link and the answering of app_icon calls from cached
 * files. Two benchmarks run best_icon_link over generated text held in memory, one on a large
 * valid head and one on link tags that never close. The third writes its image files under a
 * temporary XDG_DATA_HOME first, then sends a burst of calls through the dispatcher and waits for
 * the last answer. Inputs are built before the timed loops, and a wrong link or a missed cache
 * entry ends the run with an error instead of a time.
 */
#include <commands/Dispatcher.h>
#include <icons/IconCache.h>
#include <icons/IconLinks.h>
#include <json/Value.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace {

using namespace marl;

// A page head of about 2 MB with 10,000 link tags of every kind, the best one near the end.
std::string big_head()
{
    std::string head = "<html><head><title>Benchmark</title>";
    for (int i = 0; i < 10'000; ++i) {
        switch (i % 4) {
        case 0:
            head
                += "<link rel=\"stylesheet\" href=\"/css/site-" + std::to_string(i) + ".css\" media=\"all\">";
            break;
        case 1:
            // These sizes run from 0x0 to 96x96, so none reaches the 180x180 of the last link.
            head += "<link rel='icon' type='image/png' sizes='" + std::to_string(i % 97) + "x"
                + std::to_string(i % 97) + "' href='/icons/favicon-" + std::to_string(i) + ".png'>";
            break;
        case 2:
            head += "<link rel=\"preload\" as=\"font\" crossorigin href=\"/fonts/f" + std::to_string(i)
                + ".woff2\">";
            break;
        default:
            head += "<link rel=\"mask-icon\" color=\"#000\" href=\"/mask-" + std::to_string(i) + ".svg\">";
            break;
        }
        // With its 110 filler bytes this tag takes 144 bytes, so 10,000 of them make up 1.44 MB of
        // the page.
        head += "<meta name=\"x-filler\" content=\"";
        head.append(110, 'f');
        head += "\">\n";
    }
    head += "<link rel='apple-touch-icon' sizes='180x180' href='/apple-touch-icon.png'>";
    head += "</head><body></body></html>";
    return head;
}

void BM_LinkScanOfA2MbHead(benchmark::State& state)
{
    auto const page = big_head();
    auto const base = url::Url::parse("https://example.com/").release_value();
    for (auto _ : state) {
        auto link = icons::best_icon_link(page, base);
        benchmark::DoNotOptimize(link);
        // The href is relative, so the path is compared after the link was resolved against base.
        if (!link || link->path() != "/apple-touch-icon.png")
            state.SkipWithError("wrong link");
    }
    state.counters["head_bytes"] = static_cast<double>(page.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_LinkScanOfA2MbHead)->Unit(benchmark::kMillisecond);

// Input that would make a naive scan search to the end again at each "<link".
void BM_LinkScanOfAHostile6MbHead(benchmark::State& state)
{
    std::string page;
    // Each piece is 6 bytes and has no ">", so the page ends up with 1,000,000 open tags.
    // Searching to the end from each would pass over some 3 * 10^12 bytes.
    while (page.size() < 6'000'000)
        page += "<link ";
    auto const base = url::Url::parse("https://example.com/").release_value();
    for (auto _ : state)
        benchmark::DoNotOptimize(icons::best_icon_link(page, base));
}
BENCHMARK(BM_LinkScanOfAHostile6MbHead)->Unit(benchmark::kMillisecond);

// 1,000 app_icon calls through the dispatcher, all made at once and all answered from the cache.
void BM_AppIconFromTheCache(benchmark::State& state)
{
    constexpr int CALLS = 1'000;
    auto pattern = (std::filesystem::temp_directory_path() / "marl-icons-bench-XXXXXX").string();
    std::filesystem::path root = mkdtemp(pattern.data());
    // Must come before the first icon_cache_path call below, so that writing and looking up the
    // images happen under the same setting.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    std::string image(8 * 1024, 'i');
    // Only the first four bytes are those of a PNG, the rest is filler; the answers are expected
    // to say image/png.
    image.replace(0, 4, "\x89PNG");
    for (int i = 0; i < CALLS; ++i) {
        auto path = *icons::icon_cache_path(records::Source::Winget, "Bench.App" + std::to_string(i));
        std::ofstream(path, std::ios::binary) << image;
    }
    // Parsed ahead of the loop, so that reading the JSON is not part of the time. The ids must
    // match those of the files written above.
    std::vector<json::Value> arguments;
    for (int i = 0; i < CALLS; ++i) {
        arguments.push_back(json::parse_value(
            R"({"source":"winget","id":"Bench.App)" + std::to_string(i) + R"(","homepage":null})")
                                .release_value());
    }

    runtime::Runtime runtime;
    auto app = std::make_shared<shell::HeadlessShell>();
    for (auto _ : state) {
        // The resolvers hold references to these three locals, so the iteration must not end
        // before the last answer.
        std::atomic<int> left { CALLS };
        std::atomic<int> hits { 0 };
        std::promise<void> all_answered;
        for (int i = 0; i < CALLS; ++i) {
            commands::Call call { "app_icon", commands::Payload { arguments[i] }, app,
                commands::Resolver([&](commands::Answer answer) {
                    // Counted before left goes down: the other way round, the wait could end
                    // before the last hit was added.
                    hits += answer.ok && answer.body.starts_with("\"data:image/png;base64,");
                    // The decrement is atomic, so exactly one resolver sees 0 and the promise is
                    // set once, whichever thread answers last.
                    if (--left == 0)
                        all_answered.set_value();
                }) };
            commands::dispatch_command(runtime, call);
        }
        all_answered.get_future().wait();
        if (hits != CALLS)
            state.SkipWithError("a call missed the cache");
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
    std::filesystem::remove_all(root);
}
// This thread mostly waits while others may do the work, so its own CPU time would say little.
BENCHMARK(BM_AppIconFromTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
