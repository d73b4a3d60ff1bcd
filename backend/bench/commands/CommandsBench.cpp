// Fan-out of the listing commands against the simulated managers. SearchFanOut measures what the
// fan-out itself costs: one search over four sources against its reference, the four one-source
// searches dispatched at once and awaited together, the two taking turns in each iteration (goal:
// a ratio of about 1). Fifty listings at once must all be answered without the children starving
// the workers.

#include <commands/Dispatcher.h>
#include <json/Value.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

namespace {

// The environment of the simulated managers for one benchmark: a temporary folder, two environment
// variables, the runtime and the headless shell that each call is given. The variables belong to
// the whole process, so a later Bench replaces the values of an earlier one.
struct Bench {
    std::filesystem::path folder;
    marl::runtime::Runtime runtime { 4, 2 };
    std::shared_ptr<marl::shell::HeadlessShell> app = std::make_shared<marl::shell::HeadlessShell>();

    Bench()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "marl-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX within the string itself, which is why pattern is a mutable
        // copy and not a constant.
        folder = mkdtemp(pattern.data());
        setenv("MARL_SIM_DIR", folder.c_str(), 1);
        // The simulator's folder comes first, so its programs are found ahead of any of the same
        // name in /usr/bin or /bin.
        setenv("PATH", (std::string(MARL_SIM_BIN) + ":/usr/bin:/bin").c_str(), 1);
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call is dispatched.
    void control(std::string_view json) { std::ofstream(folder / "control.json") << json; }

    std::future<marl::commands::Answer> call(std::string name, std::string_view arguments)
    {
        // call() can return before the answer comes; the copy held by the resolver's lambda keeps
        // the promise alive until then.
        auto answered = std::make_shared<std::promise<marl::commands::Answer>>();
        auto future = answered->get_future();
        marl::commands::Call call { std::move(name), marl::json::parse_value(arguments).release_value(), app,
            marl::commands::Resolver(
                [answered](marl::commands::Answer a) { answered->set_value(std::move(a)); }) };
        marl::commands::dispatch_command(runtime, call);
        return future;
    }
};

double seconds_of(std::function<void()> work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SearchFanOut(benchmark::State& state)
{
    Bench bench;
    constexpr char const* sources[] = { "winget", "scoop", "choco", "msstore" };
    // All four searches are dispatched before the first get(). Waiting inside the first loop would
    // run them one after another and make the reference too slow.
    auto by_hand = [&] {
        std::vector<std::future<marl::commands::Answer>> answers;
        for (auto source : sources)
            answers.push_back(
                bench.call("search", std::string(R"({"query":"git","sources":[")") + source + "\"]}"));
        for (auto& answer : answers)
            answer.get();
    };
    auto fan_out = [&] {
        bench.call("search", R"({"query":"git","sources":["winget","scoop","choco","msstore"]})").get();
    };
    // One untimed run of each side keeps first-use costs out of the samples.
    by_hand();
    fan_out();
    std::vector<double> fanned, alone;
    for (auto _ : state) {
        // The side that goes first alternates, so neither always starts on a warmer cache.
        if (fanned.size() % 2) {
            // The number of samples so far picks the order: 0 puts fan_out first, 1 puts by_hand
            // first, so of 15 iterations eight begin with fan_out.
            alone.push_back(seconds_of(by_hand));
            fanned.push_back(seconds_of(fan_out));
        } else {
            fanned.push_back(seconds_of(fan_out));
            alone.push_back(seconds_of(by_hand));
        }
        // Only the fan-out is reported as the iteration's time; the reference shows up in the
        // counters alone.
        state.SetIterationTime(fanned.back());
    }
    // Takes a copy, so sorting leaves the samples in their order. Of 15 values it picks index 7,
    // the true middle.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["by_hand_ms"] = median(alone) * 1000;
    state.counters["fan_out_ms"] = median(fanned) * 1000;
    state.counters["ratio"] = median(fanned) / median(alone);
}
BENCHMARK(SearchFanOut)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void FiftyListingsAtOnce(benchmark::State& state)
{
    Bench bench;
    bench.control(R"({"choco":{"list":{"delay":0.5}}})");
    for (auto _ : state) {
        std::vector<std::future<marl::commands::Answer>> answers;
        for (int i = 0; i < 50; ++i)
            answers.push_back(bench.call("list_installed", R"({"sources":["choco"]})"));
        std::size_t answered = 0;
        // ok adds 1 or 0, so 50 means that all succeeded. A call that is never answered blocks
        // here.
        for (auto& answer : answers)
            answered += answer.get().ok;
        // Each iteration overwrites the counter, so the last one's count is reported.
        state.counters["answered"] = static_cast<double>(answered);
    }
}
BENCHMARK(FiftyListingsAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
