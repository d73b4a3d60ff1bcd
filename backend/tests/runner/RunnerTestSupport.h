#pragma once

#include <runtime/Runtime.h>
#include <runtime/Spawn.h>
#include <runtime/Task.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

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

// What the fake program does, step by step. On Linux the steps become a script for `sh -c`; on
// Windows they are the arguments of a small program built beside the suite, since a Windows
// program cannot start a Unix one under Wine.
namespace fake {

enum class Stream { Out, Err };

struct Step {
    enum class Kind {
        Write,
        Fill,
        RepeatLine,
        Sleep,
        Exit,
        PublishPid,
        Grandchild,
        WriteLater,
        CloseOut,
        Environment,
        CopyInput,
        WaitForFile,
    };
    Kind kind { Kind::Write };
    Stream stream { Stream::Out };
    std::string text;
    std::size_t count { 0 };
    std::filesystem::path file;
};

// `bytes` exactly as they are, any byte included.
Step write(Stream stream, std::string bytes);
inline Step out(std::string bytes)
{
    return write(Stream::Out, std::move(bytes));
}
inline Step err(std::string bytes)
{
    return write(Stream::Err, std::move(bytes));
}
// `size` copies of the byte `byte`.
Step fill(Stream stream, std::size_t size, char byte);
// `line` and a line feed, again and again, cut at `size` bytes.
Step repeat_line(Stream stream, std::size_t size, std::string line);
Step sleep_ms(std::size_t milliseconds);
Step exit_with(std::int64_t code);
// Publishes the program's own process id in `file`, whole (written aside, then renamed).
Step publish_pid(std::filesystem::path file);
// Starts a child of its own that sleeps a minute holding both streams, and publishes its id.
Step grandchild(std::filesystem::path file);
// Starts a child of its own that holds standard output and writes `bytes` there after a delay.
Step write_later(std::size_t milliseconds, std::string bytes);
Step close_out();
// Each variable of its environment as "NAME=value" and a line feed.
Step environment();
// Copies its standard input to its standard output up to the input's end.
Step copy_input();
// Waits until `file` exists, or twenty seconds have passed.
Step wait_for_file(std::filesystem::path file);

struct Command {
    std::string program;
    std::vector<std::string> args;
};

Command program(std::vector<Step> const& steps);

// Prints each argument it is given as "[argument]", and nothing else; on Windows it fails with
// exit code 90 should the system's command-line parser read its arguments otherwise than the C
// run time.
Command printing_arguments(std::vector<std::string> const& args);

}

using ProcessId = std::uint32_t;

std::optional<ProcessId> read_pid(std::filesystem::path const& file);

// True once a child of the runner has ended and left nothing behind (on Linux: reaped, no zombie).
bool child_is_gone(ProcessId pid);

// True once a process that is not the runner's child has ended; waits up to ten seconds for a
// killed one to end.
bool process_has_ended(ProcessId pid);

// Kills a process that is not the runner's child (one a fake program left behind).
void end_process(ProcessId pid);

// The system's text for a program that is not there.
std::string missing_program_text();

// A byte of output that is not UTF-8, and the text the runner reads it as: U+FFFD on Linux; on
// Windows the character it is in the console's OEM code page, the same in every one a Western or
// Cyrillic console starts with (437, 850, 866).
struct NotUtf8 {
    std::string byte;
    std::string text;
};
NotUtf8 not_utf8_block(); // 0xDB, "█"
NotUtf8 not_utf8_square(); // 0xFE, "■"

// Polls until the fake has published its pid (the file appears whole, by rename).
inline runtime::Task<void> until_file_exists(std::filesystem::path file)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::error_code ignored;
    while (!std::filesystem::exists(file, ignored)) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}
