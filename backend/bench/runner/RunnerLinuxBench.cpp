// What the runner adds to starting a trivial program: run_captured of /bin/true against a plain
// posix_spawn and waitpid of the same program, the fair reference (a fork copies this process's
// page tables, which the runner does not). The goal is within 1.2 times the plain start.
// `interleaved` runs the three sides in turn within each iteration, so that a change in the
// machine's load reaches all of them alike, and prints the medians and their ratio; the three
// separate benchmarks stay for comparison with older runs.

#include <runner/Runner.h>
#include <runtime/Spawn.h>

#include <asio/io_context.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char const* PROGRAM = "/bin/true";

void run_captured_true(benchmark::State& state)
{
    asio::io_context io(1);
    for (auto _ : state) {
        bool ok = false;
        marl::runtime::spawn(
            io.get_executor(), [] { return marl::runner::run_captured(PROGRAM, {}); },
            [&](std::exception_ptr error, std::optional<marl::ErrorOr<std::string>> output) {
                ok = !error && output && !output->is_error();
            });
        io.restart();
        io.run();
        if (!ok) {
            state.SkipWithError("run_captured failed");
            break;
        }
    }
}

void fork_exec_waitpid_true(benchmark::State& state)
{
    for (auto _ : state) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("fork/exec failed");
            break;
        }
    }
}

void posix_spawn_waitpid_true(benchmark::State& state)
{
    char* const argv[] = { const_cast<char*>(PROGRAM), nullptr };
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, PROGRAM, nullptr, nullptr, argv, environ) != 0
            || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
    }
}

void interleaved(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> plain, forked, runner;
    asio::io_context io(1);
    auto time = [](std::vector<double>& into, auto&& work) {
        auto start = clock::now();
        work();
        into.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    };
    for (auto _ : state) {
        // One start of each side, each as its own benchmark makes it.
        time(plain, [] {
            char* const argv[] = { const_cast<char*>(PROGRAM), nullptr };
            pid_t pid = 0;
            int status = 0;
            if (::posix_spawn(&pid, PROGRAM, nullptr, nullptr, argv, environ) == 0)
                ::waitpid(pid, &status, 0);
        });
        time(forked, [] {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            if (pid > 0)
                ::waitpid(pid, &status, 0);
        });
        bool ok = false;
        time(runner, [&] {
            marl::runtime::spawn(
                io.get_executor(), [] { return marl::runner::run_captured(PROGRAM, {}); },
                [&](std::exception_ptr error, std::optional<marl::ErrorOr<std::string>> output) {
                    ok = !error && output && !output->is_error();
                });
            io.restart();
            io.run();
        });
        if (!ok) {
            state.SkipWithError("run_captured failed");
            break;
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["posix_spawn_us"] = median(plain);
    state.counters["fork_exec_us"] = median(forked);
    state.counters["run_captured_us"] = median(runner);
    state.counters["ratio"] = median(plain) > 0 ? median(runner) / median(plain) : 0;
}

}

// Real time: the work happens in the child, not on this process's CPU clock.
BENCHMARK(interleaved)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(posix_spawn_waitpid_true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(fork_exec_waitpid_true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(run_captured_true)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
