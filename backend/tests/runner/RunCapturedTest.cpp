#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <runtime/Runtime.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace marl::runner {
namespace {

using namespace std::chrono_literals;
using test::run_sync;

// Long enough never to be reached by the children below, short enough to end a hung test.
constexpr auto GENEROUS = std::chrono::milliseconds(60'000);
// A deadline the sleepers below publish their pids well within, even on a busy machine.
constexpr auto DEADLINE = std::chrono::milliseconds(10'000);

class RunCaptured : public ::testing::Test {
protected:
    runtime::Runtime m_runtime { 4, 1 };
    test::TempDir m_dir;

    ErrorOr<CapturedOutput> capture(std::string script, std::chrono::milliseconds timeout = GENEROUS)
    {
        return run_sync(m_runtime, wait_with_timeout("sh", { "-c", std::move(script) }, timeout));
    }
};

TEST_F(RunCaptured, KeepsBothStreamsAndTheExitCode)
{
    auto output = capture("printf 'one\\ntwo\\n'; printf 'warn' >&2; exit 4");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "one\ntwo\n");
    EXPECT_EQ(output->stderr_bytes, "warn");
    EXPECT_EQ(output->exit_code, 4);
}

TEST_F(RunCaptured, ExitCodes)
{
    struct Case {
        char const* script;
        std::int32_t code;
    };
    constexpr Case cases[] = {
        { "exit 0", 0 },
        { "exit 1", 1 },
        { "exit 255", 255 },
        // A signal answers 128 + its number.
        { "kill -KILL $$", 128 + 9 },
        { "kill -TERM $$", 128 + 15 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto output = capture(c.script);
        ASSERT_FALSE(output.is_error()) << output.error().message;
        EXPECT_EQ(output->exit_code, c.code);
    }
}

TEST_F(RunCaptured, ReadsAMebibyteOfStderrWrittenBeforeStdout)
{
    auto output = capture("head -c 1048576 /dev/zero >&2; echo done");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "done\n");
    EXPECT_EQ(output->stderr_bytes, std::string(1048576, '\0'));
}

TEST_F(RunCaptured, StandardInputIsDevNull)
{
    // A child that reads its input must see the end at once, never our terminal.
    auto output = capture("readlink /proc/self/fd/0; cat; echo end");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "/dev/null\nend\n");
}

TEST_F(RunCaptured, AGrandchildHoldingThePipeKeepsTheRunOpen)
{
    auto output = capture("(sleep 0.3; echo late) & echo early");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "early\nlate\n");
    EXPECT_EQ(output->exit_code, 0);
}

TEST_F(RunCaptured, TheDeadlineKillsTheChild)
{
    auto pid_file = m_dir.path() / "pid";
    auto output = run_sync(
        m_runtime, wait_with_timeout("sh", { "-c", test::SLEEPER, "sh", pid_file.string() }, DEADLINE));
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(output.error().message,
        "`sh` did not respond within 10s - it may be waiting on a source agreement or prompt. Try running "
        "`sh` "
        "once in a terminal (e.g. `winget list`), or install the WinGet PowerShell module in Settings \u2192 "
        "Sources.");
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_is_gone(*pid));
}

// What the child started goes with it: its process group is killed, not the child alone.
TEST_F(RunCaptured, TheDeadlineKillsTheChildsChildrenToo)
{
    auto pid_file = m_dir.path() / "grandchild";
    auto output = run_sync(
        m_runtime, wait_with_timeout("sh", { "-c", test::GRANDPARENT, "sh", pid_file.string() }, DEADLINE));
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().kind, ErrorKind::Timeout);
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_has_ended(*pid));
}

// Past the limit the rest of a stream is read and dropped: the child is never blocked on a full
// pipe, and the run answers as usual.
TEST_F(RunCaptured, KeepsAtMostTheLimitOfEachStream)
{
    auto over = std::to_string(CAPTURED_STREAM_LIMIT + 100'000);
    auto output
        = capture("head -c " + over + " /dev/zero; head -c " + over + " /dev/zero | tr '\\0' e >&2; exit 3");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->exit_code, 3);
    EXPECT_EQ(output->stdout_bytes.size(), CAPTURED_STREAM_LIMIT);
    EXPECT_EQ(output->stderr_bytes, std::string(CAPTURED_STREAM_LIMIT, 'e'));

    auto exact = capture("head -c " + std::to_string(CAPTURED_STREAM_LIMIT) + " /dev/zero");
    ASSERT_FALSE(exact.is_error()) << exact.error().message;
    EXPECT_EQ(exact->stdout_bytes.size(), CAPTURED_STREAM_LIMIT);
}

// The loopback token lets whoever holds it drive the program: no child is given it.
TEST_F(RunCaptured, TheChildsEnvironmentLacksTheLoopbackToken)
{
    ::setenv("MARL_SERVE_TOKEN", "0123456789abcdef0123456789abcdef", 1);
    ::setenv("MARL_SERVE_TOKEN_NOT", "kept", 1);
    auto output = capture("env");
    ::unsetenv("MARL_SERVE_TOKEN");
    ::unsetenv("MARL_SERVE_TOKEN_NOT");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes.find("0123456789abcdef"), std::string::npos) << output->stdout_bytes;
    EXPECT_EQ(output->stdout_bytes.find("MARL_SERVE_TOKEN="), std::string::npos);
    EXPECT_NE(output->stdout_bytes.find("MARL_SERVE_TOKEN_NOT=kept\n"), std::string::npos);
    EXPECT_NE(output->stdout_bytes.find("PATH="), std::string::npos);
}

TEST_F(RunCaptured, MissingOrUnrunnableProgram)
{
    auto not_executable = m_dir.path() / "script";
    std::ofstream(not_executable) << "echo hi\n";

    struct Case {
        std::string program;
        std::string error;
    };
    Case const cases[] = {
        { "marl-no-such-program", "No such file or directory (os error 2)" },
        { not_executable.string(), "Permission denied (os error 13)" },
        { m_dir.path().string(), "Permission denied (os error 13)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program);
        auto expected = "failed to run `" + c.program + "`: " + c.error;
        auto captured = run_sync(m_runtime, run_captured(c.program, { "x" }));
        ASSERT_TRUE(captured.is_error());
        EXPECT_EQ(captured.error().message, expected);
        auto checked = run_sync(m_runtime, run_checked(c.program, {}));
        ASSERT_TRUE(checked.is_error());
        EXPECT_EQ(checked.error().message, expected);
    }
}

TEST_F(RunCaptured, CapturedIgnoresTheExitCodeCheckedDoesNot)
{
    struct Case {
        char const* name;
        char const* script;
        std::string captured;
        std::optional<std::string> checked_error;
    };
    Case const cases[] = {
        { "success", "printf 'a\\nb\\n'; echo noise >&2", "a\nb\n", std::nullopt },
        { "a list, then failure", "echo list; printf '  oops \\n' >&2; exit 1", "list\n",
            "`sh` exited with exit code: 1: oops" },
        // U+2003 and U+3000 are white space too.
        { "unicode white space trimmed", "printf '\\342\\200\\203no\\nway\\343\\200\\200\\n' >&2; exit 2", "",
            "`sh` exited with exit code: 2: no\nway" },
        { "a signal", "kill -TERM $$", "", "`sh` exited with exit code: 143: " },
        { "invalid bytes replaced", "printf '\\377\\376ok'; printf '\\377' >&2; exit 3", "\uFFFD\uFFFDok",
            "`sh` exited with exit code: 3: \uFFFD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto captured = run_sync(m_runtime, run_captured("sh", { "-c", c.script }));
        ASSERT_FALSE(captured.is_error()) << captured.error().message;
        EXPECT_EQ(*captured, c.captured);

        auto checked = run_sync(m_runtime, run_checked("sh", { "-c", c.script }));
        if (c.checked_error) {
            ASSERT_TRUE(checked.is_error());
            EXPECT_EQ(checked.error().message, *c.checked_error);
        } else {
            ASSERT_FALSE(checked.is_error()) << checked.error().message;
            EXPECT_EQ(*checked, c.captured);
        }
    }
}

TEST_F(RunCaptured, ArgumentsReachTheChildUnchanged)
{
    std::vector<std::string> args { "-c", R"(for a in "$@"; do printf '[%s]' "$a"; done)", "sh", "two words",
        "$HOME", "", "'quoted'", "a;b|c" };
    auto output = run_sync(m_runtime, run_captured("sh", args));
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(*output, "[two words][$HOME][]['quoted'][a;b|c]");
}

TEST_F(RunCaptured, ManyRunsAtOnceKeepTheirOwnOutput)
{
    constexpr int RUNS = 16;
    std::vector<std::future<ErrorOr<std::string>>> answers;
    std::vector<std::promise<ErrorOr<std::string>>> promises(RUNS);
    for (int i = 0; i < RUNS; ++i) {
        answers.push_back(promises[i].get_future());
        auto script = "sleep 0.0" + std::to_string(i % 5) + "; echo run " + std::to_string(i);
        runtime::spawn(
            m_runtime.executor(),
            [script]() {
                return run_captured("sh", { "-c", script });
            },
            [&promise = promises[i]](std::exception_ptr error, std::optional<ErrorOr<std::string>> value) {
                if (error)
                    promise.set_exception(error);
                else
                    promise.set_value(std::move(*value));
            });
    }
    for (int i = 0; i < RUNS; ++i) {
        auto output = answers[i].get();
        ASSERT_FALSE(output.is_error()) << output.error().message;
        EXPECT_EQ(*output, "run " + std::to_string(i) + "\n");
    }
}

TEST_F(RunCaptured, LeavesNoDescriptorOpen)
{
    auto open_descriptors = [] {
        std::error_code ignored;
        auto entries = std::filesystem::directory_iterator("/proc/self/fd", ignored);
        return std::distance(begin(entries), end(entries));
    };
    // The first run sets up the run time's own descriptors (the reactor's).
    (void)capture("true");
    auto before = open_descriptors();
    (void)capture("echo out; echo err >&2");
    (void)run_sync(m_runtime, run_captured("marl-no-such-program", {}));
    (void)capture("sleep 10", std::chrono::milliseconds(50));
    struct Quiet : EventSink {
        void emit(std::string_view, std::string) override { }
    };
    (void)run_sync(
        m_runtime, run_streaming(std::make_shared<Quiet>(), "op-log", "op", "sh", { "-c", "echo x" }));
    EXPECT_EQ(open_descriptors(), before);
}

// Abandonment: the run's task is cancelled (here by losing a race) or destroyed with its context.
TEST_F(RunCaptured, AnAbandonedRunKillsItsChild)
{
    using namespace asio::experimental::awaitable_operators;
    for (bool streaming : { false, true }) {
        SCOPED_TRACE(streaming ? "run_streaming" : "run_captured");
        auto pid_file = m_dir.path() / (streaming ? "streaming" : "captured");
        std::vector<std::string> args { "-c", test::SLEEPER, "sh", pid_file.string() };
        auto race = [&]() -> runtime::Task<bool> {
            if (streaming) {
                struct Quiet : EventSink {
                    void emit(std::string_view, std::string) override { }
                };
                auto result = co_await (run_streaming(std::make_shared<Quiet>(), "op-log", "op", "sh", args)
                    || test::until_file_exists(pid_file));
                co_return result.index() == 1;
            }
            auto result = co_await (run_captured("sh", args, GENEROUS) || test::until_file_exists(pid_file));
            co_return result.index() == 1;
        };
        EXPECT_TRUE(run_sync(m_runtime, race()));
        auto pid = test::read_pid(pid_file);
        ASSERT_TRUE(pid.has_value());
        EXPECT_TRUE(test::process_is_gone(*pid));
    }
}

TEST_F(RunCaptured, AnAbandonedRunKillsTheChildsChildrenToo)
{
    using namespace asio::experimental::awaitable_operators;
    for (bool streaming : { false, true }) {
        SCOPED_TRACE(streaming ? "run_streaming" : "run_captured");
        auto pid_file = m_dir.path() / (streaming ? "streaming" : "captured");
        std::vector<std::string> args { "-c", test::GRANDPARENT, "sh", pid_file.string() };
        auto race = [&]() -> runtime::Task<bool> {
            if (streaming) {
                struct Quiet : EventSink {
                    void emit(std::string_view, std::string) override { }
                };
                auto result = co_await (run_streaming(std::make_shared<Quiet>(), "op-log", "op", "sh", args)
                    || test::until_file_exists(pid_file));
                co_return result.index() == 1;
            }
            auto result = co_await (run_captured("sh", args, GENEROUS) || test::until_file_exists(pid_file));
            co_return result.index() == 1;
        };
        EXPECT_TRUE(run_sync(m_runtime, race()));
        auto pid = test::read_pid(pid_file);
        ASSERT_TRUE(pid.has_value());
        EXPECT_TRUE(test::process_has_ended(*pid));
    }
}

TEST_F(RunCaptured, DestroyingTheContextKillsTheChild)
{
    auto pid_file = m_dir.path() / "pid";
    bool answered = false;
    {
        asio::io_context io;
        runtime::spawn(
            io.get_executor(),
            [&]() {
                return run_captured("sh", { "-c", test::SLEEPER, "sh", pid_file.string() }, GENEROUS);
            },
            [&](std::exception_ptr, std::optional<ErrorOr<std::string>>) { answered = true; });
        std::error_code ignored;
        while (!std::filesystem::exists(pid_file, ignored))
            io.run_for(5ms);
    }
    EXPECT_FALSE(answered);
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_is_gone(*pid));
}

}
}
