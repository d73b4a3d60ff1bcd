// Fan-out of the listing commands against the simulated managers: a search over four sources
// that each take a second should take about a second, and fifty listings at once must all be
// answered without the children starving the workers.

#include <commands/Dispatcher.h>
#include <json/Value.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

struct Bench {
    std::filesystem::path folder;
    marl::runtime::Runtime runtime { 4, 2 };
    std::shared_ptr<marl::shell::HeadlessShell> app = std::make_shared<marl::shell::HeadlessShell>();

    Bench()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "marl-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("MARL_SIM_DIR", folder.c_str(), 1);
        setenv("PATH", (std::string(MARL_SIM_BIN) + ":/usr/bin:/bin").c_str(), 1);
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    void control(std::string_view json) { std::ofstream(folder / "control.json") << json; }

    std::future<marl::commands::Answer> call(std::string name, std::string_view arguments)
    {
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
    bench.control(R"({"winget":{"search":{"delay":1},"msstore-search":{"delay":1}},
                      "choco":{"search":{"delay":1}},"powershell":{"scoop-search":{"delay":1}}})");
    double slowest_alone = 0;
    for (auto source : { "winget", "scoop", "choco", "msstore" }) {
        slowest_alone = std::max(slowest_alone, seconds_of([&] {
            bench.call("search", std::string(R"({"query":"git","sources":[")") + source + "\"]}").get();
        }));
    }
    double all_four = 0;
    for (auto _ : state) {
        all_four = seconds_of([&] {
            bench.call("search", R"({"query":"git","sources":["winget","scoop","choco","msstore"]})").get();
        });
        state.SetIterationTime(all_four);
    }
    state.counters["slowest_alone_s"] = slowest_alone;
    state.counters["ratio"] = all_four / slowest_alone;
}
BENCHMARK(SearchFanOut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void FiftyListingsAtOnce(benchmark::State& state)
{
    Bench bench;
    bench.control(R"({"choco":{"list":{"delay":0.5}}})");
    for (auto _ : state) {
        std::vector<std::future<marl::commands::Answer>> answers;
        for (int i = 0; i < 50; ++i)
            answers.push_back(bench.call("list_installed", R"({"sources":["choco"]})"));
        std::size_t answered = 0;
        for (auto& answer : answers)
            answered += answer.get().ok;
        state.counters["answered"] = static_cast<double>(answered);
    }
}
BENCHMARK(FiftyListingsAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
