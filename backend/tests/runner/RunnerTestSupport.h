#pragma once

#include <runtime/Runtime.h>
#include <runtime/Spawn.h>
#include <runtime/Task.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>

namespace marl::runner::test {

// Runs `task` on the run time's worker pool and blocks the test's thread until it answers.
template<class T> T run_sync(runtime::Runtime& runtime, runtime::Task<T> task)
{
    std::promise<T> promise;
    auto answer = promise.get_future();
    runtime::spawn(
        runtime.executor(), [task = std::move(task)]() mutable { return std::move(task); },
        [&promise](std::exception_ptr error, std::optional<T> value) {
            if (error)
                promise.set_exception(error);
            else
                promise.set_value(std::move(*value));
        });
    return answer.get();
}

// A folder of its own under the temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "marl-runner-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A script for `sh -c` that publishes its own pid in the file named by $1, then sleeps long
// enough that only a kill ends it within a test.
inline constexpr char const* SLEEPER = R"(echo $$ > "$1.tmp" && mv "$1.tmp" "$1"; exec sleep 60)";

// As SLEEPER, with a sleeping child of its own (the run's grandchild) whose pid is published instead.
inline constexpr char const* GRANDPARENT
    = R"(sleep 60 & echo $! > "$1.tmp" && mv "$1.tmp" "$1"; exec sleep 60)";

inline std::optional<pid_t> read_pid(std::filesystem::path const& file)
{
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid)
        return static_cast<pid_t>(pid);
    return std::nullopt;
}

// Polls until the sleeper has published its pid (the file appears whole, by rename).
inline runtime::Task<void> until_file_exists(std::filesystem::path file)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::error_code ignored;
    while (!std::filesystem::exists(file, ignored)) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// True once the process is gone and reaped: a zombie would still answer signal 0.
inline bool process_is_gone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// True once a process that is not ours has ended: gone, or a zombie that its new parent (whatever
// runs as process 1 here) may never reap. Waits up to ten seconds for a killed one to end.
inline bool process_has_ended(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        // "pid (name) state ...": the state follows the name's closing parenthesis.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()
            && (line[close + 2] == 'Z' || line[close + 2] == 'X'))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}
