/*
 * Runs real child processes through the runner and checks what comes back: output, exit codes,
 * error texts, limits, and above all that no process outlives its run. Fake programs supply the
 * behaviour, and run_sync waits for the coroutine on the fixture's runtime. Tests about killing
 * have the child or grandchild publish its pid in a file, then end the run by deadline,
 * cancellation or destruction, and finally ask the system about that pid. Their sleeps last a
 * minute, far longer than the tests wait, so a process found gone was killed and did not end by
 * itself.
 */
#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <runtime/Runtime.h>
#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace marl::runner {
namespace {

using namespace std::chrono_literals;
using test::run_sync;
namespace fake = test::fake;
using fake::Stream;

// Long enough never to be reached by the children below, short enough to end a hung test.
constexpr auto GENEROUS = std::chrono::milliseconds(60'000);
// A deadline the sleepers below publish their pids well within, even on a busy machine.
constexpr auto DEADLINE = std::chrono::milliseconds(10'000);
// Sleeps only a kill ends within a test.
constexpr std::size_t A_MINUTE = 60'000;

// Each test gets its own runtime and temporary folder, so pid files of different tests never meet.
class RunCaptured : public ::testing::Test {
protected:
    runtime::Runtime m_runtime { 4, 1 };
    testing::TempFolder m_dir { "marl-runner" };

    ErrorOr<CapturedOutput> capture(
        fake::Command const& command, std::chrono::milliseconds timeout = GENEROUS)
    {
        return run_sync(m_runtime, wait_with_timeout(command.program, command.args, timeout));
    }

    // Lets a test pass its steps in braces when it has no need of the command itself.
    ErrorOr<CapturedOutput> capture(
        std::vector<fake::Step> const& steps, std::chrono::milliseconds timeout = GENEROUS)
    {
        return capture(fake::program(steps), timeout);
    }
};

TEST_F(RunCaptured, KeepsBothStreamsAndTheExitCode)
{
    auto output = capture({ fake::out("one\ntwo\n"), fake::err("warn"), fake::exit_with(4) });
    // Asserted, not expected: the value may be read only if there is no error, and a failed
    // assertion leaves the test here.
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "one\ntwo\n");
    EXPECT_EQ(output->stderr_bytes, "warn");
    EXPECT_EQ(output->exit_code, 4);
}

TEST_F(RunCaptured, ExitCodes)
{
    // 255 is the highest exit status a POSIX parent sees from a normal exit.
    for (std::int32_t code : { 0, 1, 255 }) {
        SCOPED_TRACE(code);
        auto output = capture({ fake::exit_with(code) });
        ASSERT_FALSE(output.is_error()) << output.error().message;
        EXPECT_EQ(output->exit_code, code);
    }
}

TEST_F(RunCaptured, ReadsAMebibyteOfStderrWrittenBeforeStdout)
{
    // A mebibyte is more than a pipe holds by default, so a runner that read stdout to its end
    // before touching stderr would wait forever: the child blocks on stderr and never gets to
    // "done".
    auto output = capture({ fake::fill(Stream::Err, 1048576, '\0'), fake::out("done\n") });
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "done\n");
    EXPECT_EQ(output->stderr_bytes, std::string(1048576, '\0'));
}

TEST_F(RunCaptured, StandardInputEndsAtOnce)
{
    // A child that reads its input must see the end at once, never our terminal.
    auto output = capture({ fake::copy_input(), fake::out("end\n") });
    ASSERT_FALSE(output.is_error()) << output.error().message;
    // The fake copies its input to its output first, so any byte it had been given would stand
    // before "end".
    EXPECT_EQ(output->stdout_bytes, "end\n");
}

TEST_F(RunCaptured, AGrandchildHoldingThePipeKeepsTheRunOpen)
{
    // The late writer runs in the background and still holds the output pipe when the main program
    // is done. The run waits for the pipe to close as well as for the exit, so text written 300 ms
    // later is kept.
    auto output = capture({ fake::write_later(300, "late\n"), fake::out("early\n") });
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "early\nlate\n");
    EXPECT_EQ(output->exit_code, 0);
}

TEST_F(RunCaptured, TheDeadlineKillsTheChild)
{
    auto pid_file = m_dir / "pid";
    auto command = fake::program({ fake::publish_pid(pid_file), fake::sleep_ms(A_MINUTE) });
    auto output = capture(command, DEADLINE);
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().kind, ErrorKind::Timeout);
    // The "10s" comes from DEADLINE, so the two must change together.
    EXPECT_EQ(output.error().message,
        "`" + command.program
            + "` did not respond within 10s - it may be waiting on a source agreement or prompt. Try running "
              "`"
            + command.program
            + "` once in a terminal (e.g. `winget list`), or install the WinGet PowerShell module in "
              "Settings "
              "\u2192 Sources.");
    // The pid must have been published before the deadline, or there would be nothing to check.
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    // The stricter check: the runner started this child itself, so it must also have reaped it,
    // not just killed it.
    EXPECT_TRUE(test::child_is_gone(*pid));
}

// What the child started goes with it: its whole group (its job on Windows) is killed, not the
// child alone.
TEST_F(RunCaptured, TheDeadlineKillsTheChildsChildrenToo)
{
    auto pid_file = m_dir / "grandchild";
    auto output = capture({ fake::grandchild(pid_file), fake::sleep_ms(A_MINUTE) }, DEADLINE);
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().kind, ErrorKind::Timeout);
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    // The runner is not this process's parent and cannot reap it, so having ended is enough. The
    // wait lasts about 10 s at most, well before a sleep of 60 s would end by itself.
    EXPECT_TRUE(test::process_has_ended(*pid));
}

// Past the limit the rest of a stream is read and dropped: the child is never blocked on a full
// pipe, and the run answers as usual.
TEST_F(RunCaptured, KeepsAtMostTheLimitOfEachStream)
{
    // Both streams go over, so each must be counted and drained by itself. The exit code 3 comes
    // after them and shows that the child got through all its writing.
    auto over = CAPTURED_STREAM_LIMIT + 100'000;
    auto output = capture(
        { fake::fill(Stream::Out, over, '\0'), fake::fill(Stream::Err, over, 'e'), fake::exit_with(3) });
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->exit_code, 3);
    EXPECT_EQ(output->stdout_bytes.size(), CAPTURED_STREAM_LIMIT);
    EXPECT_EQ(output->stderr_bytes, std::string(CAPTURED_STREAM_LIMIT, 'e'));

    // Exactly at the limit nothing is dropped.
    auto exact = capture({ fake::fill(Stream::Out, CAPTURED_STREAM_LIMIT, '\0') });
    ASSERT_FALSE(exact.is_error()) << exact.error().message;
    EXPECT_EQ(exact->stdout_bytes.size(), CAPTURED_STREAM_LIMIT);
}

// The loopback token lets whoever holds it drive the program: no child is given it, under any
// spelling of its name that Windows would read as the same variable.
TEST_F(RunCaptured, TheChildsEnvironmentLacksTheLoopbackToken)
{
    // Kept outside the block so the output outlives the scoped variables, which hold only while
    // the child is started.
    std::optional<CapturedOutput> seen;
    {
        testing::ScopedVariable token("MARL_SERVE_TOKEN", "0123456789abcdef0123456789abcdef");
        testing::ScopedVariable neighbour("MARL_SERVE_TOKEN_NOT", "kept");
        // On Windows this names the same variable as the first and replaces its value; on Linux it
        // is a second variable. Either way neither value may reach the child.
        testing::ScopedVariable other_case("Marl_Serve_Token", "fedcba9876543210fedcba9876543210");
        auto output = capture({ fake::environment() });
        ASSERT_FALSE(output.is_error()) << output.error().message;
        seen = output.release_value();
    }
    auto const& text = seen->stdout_bytes;
    // The values are searched for too, since looking for the name alone would miss another
    // spelling.
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.find("fedcba9876543210"), std::string::npos) << text;
    EXPECT_EQ(text.find("MARL_SERVE_TOKEN="), std::string::npos);
    // A variable whose name merely begins like the token's must stay, so the filter has to compare
    // whole names. PATH below shows that the rest of the environment is passed on.
    EXPECT_NE(text.find("MARL_SERVE_TOKEN_NOT=kept\n"), std::string::npos);
    EXPECT_NE(text.find("PATH="), std::string::npos);
}

TEST_F(RunCaptured, MissingProgram)
{
    // Both calls report a failed start in the same words, with the system's own text at the end.
    auto expected = "failed to run `marl-no-such-program`: " + test::missing_program_text();
    auto captured = run_sync(m_runtime, run_captured("marl-no-such-program", { "x" }));
    ASSERT_TRUE(captured.is_error());
    EXPECT_EQ(captured.error().message, expected);
    auto checked = run_sync(m_runtime, run_checked("marl-no-such-program", {}));
    ASSERT_TRUE(checked.is_error());
    EXPECT_EQ(checked.error().message, expected);
}

TEST_F(RunCaptured, CapturedIgnoresTheExitCodeCheckedDoesNot)
{
    auto const block = test::not_utf8_block();
    auto const square = test::not_utf8_square();
    struct Case {
        char const* name;
        std::vector<fake::Step> steps;
        std::string captured;
        std::optional<std::string> checked_error;
    };
    // run_captured returns stdout whatever the exit code, while run_checked turns a code other
    // than 0 into an error that ends with the trimmed stderr: "  oops \n" becomes "oops". Only the
    // ends are trimmed, so the line break in "no\nway" stays. On success the noise on stderr is
    // ignored.
    Case const cases[] = {
        { "success", { fake::out("a\nb\n"), fake::err("noise\n") }, "a\nb\n", std::nullopt },
        { "a list, then failure", { fake::out("list\n"), fake::err("  oops \n"), fake::exit_with(1) },
            "list\n", "exited with exit code: 1: oops" },
        // U+2003 and U+3000 are white space too.
        { "unicode white space trimmed", { fake::err("\u2003no\nway\u3000\n"), fake::exit_with(2) }, "",
            "exited with exit code: 2: no\nway" },
        { "bytes that are not UTF-8",
            { fake::out(block.byte + square.byte + "ok"), fake::err(square.byte), fake::exit_with(3) },
            block.text + square.text + "ok", "exited with exit code: 3: " + square.text },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same command is started twice, once for each call, so both are judged on equal
        // behaviour.
        auto command = fake::program(c.steps);
        auto captured = run_sync(m_runtime, run_captured(command.program, command.args));
        ASSERT_FALSE(captured.is_error()) << captured.error().message;
        EXPECT_EQ(*captured, c.captured);

        auto checked = run_sync(m_runtime, run_checked(command.program, command.args));
        if (c.checked_error) {
            ASSERT_TRUE(checked.is_error());
            // The program's name differs between platforms, so it is put before the expected text
            // here and not in the table.
            EXPECT_EQ(checked.error().message, "`" + command.program + "` " + *c.checked_error);
        } else {
            ASSERT_FALSE(checked.is_error()) << checked.error().message;
            EXPECT_EQ(*checked, c.captured);
        }
    }
}

// Each argument reaches the child as one argument, unchanged: no shell reads it, and on Windows
// the command line is quoted so that the child's C run time (and CommandLineToArgvW) read it back.
TEST_F(RunCaptured, ArgumentsReachTheChildUnchanged)
{
    // Chosen to break naive quoting: empty text, white space, shell and cmd operators, variables
    // of both systems, and backslashes before a quote or at the end, where Windows reads them by
    // special rules. The last one needs more than one UTF-16 unit for a character.
    std::vector<std::string> const args {
        "plain",
        "two words",
        "",
        "tab\there",
        "line\nbreak",
        "$HOME %PATH%",
        "'quoted'",
        "a;b|c&d<e>f^g",
        "\"",
        "say \"hi\"",
        "\\",
        "trailing\\",
        "trailing two\\\\",
        "C:\\Program Files\\",
        "\\\"",
        "a\\\\\"b",
        "back\\slash",
        "\\\\server\\share",
        "caf\u00E9 \u4E2D\u6587 \U0001F600",
    };
    auto command = fake::printing_arguments(args);
    auto output = capture(command);
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->exit_code, 0) << "the system's parser read the arguments otherwise";
    // The brackets make the borders visible: an empty argument shows as "[]", and "two words"
    // split in two would show as "[two][words]".
    std::string expected;
    for (auto const& arg : args)
        expected += "[" + arg + "]";
    EXPECT_EQ(output->stdout_bytes, expected);
}

TEST_F(RunCaptured, ManyRunsAtOnceKeepTheirOwnOutput)
{
    constexpr int RUNS = 16;
    std::vector<std::future<ErrorOr<std::string>>> answers;
    // Sized in advance: the callbacks below keep references to the elements, which a growing
    // vector would move.
    std::vector<std::promise<ErrorOr<std::string>>> promises(RUNS);
    for (int i = 0; i < RUNS; ++i) {
        answers.push_back(promises[i].get_future());
        // Sleeps of 0, 10, 20, 30 and 40 ms in turn make the runs overlap and finish out of order.
        auto command = fake::program({ fake::sleep_ms(static_cast<std::size_t>(10 * (i % 5))),
            fake::out("run " + std::to_string(i) + "\n") });
        // The command is captured by value because the coroutine may still be running after this
        // turn of the loop. The reference to the promise is made per turn too, so each callback
        // answers its own run.
        runtime::spawn(
            m_runtime.executor(), [command]() { return run_captured(command.program, command.args); },
            [&promise = promises[i]](std::exception_ptr error, std::optional<ErrorOr<std::string>> value) {
                // An exception is handed over as well, so the waiting get throws it again in the
                // test's thread instead of blocking forever.
                if (error)
                    promise.set_exception(error);
                else
                    promise.set_value(std::move(*value));
            });
    }
    for (int i = 0; i < RUNS; ++i) {
        // Waits for run i, however late it ends, and any text from another run would show in the
        // comparison.
        auto output = answers[i].get();
        ASSERT_FALSE(output.is_error()) << output.error().message;
        EXPECT_EQ(*output, "run " + std::to_string(i) + "\n");
    }
}

// Swallows the events of the streaming runs below, which are abandoned and never looked at.
struct Quiet : EventSink {
    void emit(std::string_view, std::string) override { }
};

// Abandonment: the run's task is cancelled (here by losing a race) or destroyed with its context.
TEST_F(RunCaptured, AnAbandonedRunKillsItsChildAndItsChildsChildren)
{
    using namespace asio::experimental::awaitable_operators;
    for (bool streaming : { false, true }) {
        for (bool grandchild : { false, true }) {
            SCOPED_TRACE(std::string(streaming ? "run_streaming" : "run_captured")
                + (grandchild ? ", grandchild" : ", child"));
            // One file for each of the four combinations, such as "streaming-1", so a file left by
            // an earlier round cannot end the race too soon.
            auto pid_file = m_dir / ((streaming ? "streaming-" : "captured-") + std::to_string(grandchild));
            auto command
                = fake::program({ grandchild ? fake::grandchild(pid_file) : fake::publish_pid(pid_file),
                    fake::sleep_ms(A_MINUTE) });
            // The || operator waits for whichever side finishes first and cancels the other. Index
            // 1 means the pid file appeared first, so the run was cancelled while its child still
            // slept; index 0 would mean the run ended by itself and nothing was abandoned.
            auto race = [&]() -> runtime::Task<bool> {
                if (streaming) {
                    auto result = co_await (run_streaming(std::make_shared<Quiet>(), "op-log", "op",
                                                command.program, command.args)
                        || test::until_file_exists(pid_file));
                    co_return result.index() == 1;
                }
                auto result = co_await (run_captured(command.program, command.args, GENEROUS)
                    || test::until_file_exists(pid_file));
                co_return result.index() == 1;
            };
            EXPECT_TRUE(run_sync(m_runtime, race()));
            auto pid = test::read_pid(pid_file);
            ASSERT_TRUE(pid.has_value());
            // The child must be reaped by the runner; its own child need only have ended.
            EXPECT_TRUE(grandchild ? test::process_has_ended(*pid) : test::child_is_gone(*pid));
        }
    }
}

TEST_F(RunCaptured, DestroyingTheContextKillsTheChild)
{
    auto pid_file = m_dir / "pid";
    auto command = fake::program({ fake::publish_pid(pid_file), fake::sleep_ms(A_MINUTE) });
    bool answered = false;
    {
        // A context of the test's own, driven by hand, so that it can be destroyed while the run
        // is still waiting.
        asio::io_context io;
        runtime::spawn(
            io.get_executor(), [&]() { return run_captured(command.program, command.args, GENEROUS); },
            [&](std::exception_ptr, std::optional<ErrorOr<std::string>>) { answered = true; });
        std::error_code ignored;
        // Works in slices of 5 ms and looks for the file between them. The block is left only once
        // the child is known to run, and destroying the context then destroys the suspended run
        // with it. The error code keeps exists from throwing.
        while (!std::filesystem::exists(pid_file, ignored))
            io.run_for(5ms);
    }
    // A destroyed coroutine never reaches its completion handler, so the child has to be killed by
    // the run's own cleanup and not by anything that follows an answer.
    EXPECT_FALSE(answered);
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::child_is_gone(*pid));
}

}
}
