// What only the Linux runner does: signals, /dev/null, descriptors, sessions.

#include <runner/Detached.h>
#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <runtime/Runtime.h>
#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace marl::runner {
namespace {

using test::run_sync;

class LinuxRun : public ::testing::Test {
protected:
    runtime::Runtime m_runtime { 4, 1 };
    testing::TempFolder m_dir { "marl-runner" };

    // Runs the script as `sh -c`. The default of 60 seconds only bounds a hanging test; the
    // descriptor test passes a short one to force a timeout.
    ErrorOr<CapturedOutput> capture(
        std::string script, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return run_sync(m_runtime, wait_with_timeout("sh", { "-c", std::move(script) }, timeout));
    }
};

// A signal answers 128 + its number, in every kind of run.
TEST_F(LinuxRun, ASignalAnswers128PlusItsNumber)
{
    struct Case {
        char const* script;
        std::int32_t code;
    };
    // `$$` is the shell's own process id, so the shell itself dies of the signal: 9 gives 137 and
    // 15 gives 143. The second script writes first, so output before the signal must not change
    // the answer.
    constexpr Case cases[] = { { "kill -KILL $$", 128 + 9 }, { "echo before; kill -TERM $$", 128 + 15 } };
    struct Quiet : EventSink {
        void emit(std::string_view, std::string) override { }
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto output = capture(c.script);
        ASSERT_FALSE(output.is_error()) << output.error().message;
        EXPECT_EQ(output->exit_code, c.code);
        auto streamed = run_sync(
            m_runtime, run_streaming(std::make_shared<Quiet>(), "op-log", "op", "sh", { "-c", c.script }));
        ASSERT_FALSE(streamed.is_error()) << streamed.error().message;
        EXPECT_EQ(*streamed, c.code);
        // Called directly, without `run_sync`: this kind of run blocks its caller instead of
        // giving back a task.
        auto ran = run_to_exit({ "sh", { "-c", c.script } });
        ASSERT_FALSE(ran.is_error()) << ran.error().message;
        EXPECT_EQ(ran.value(), c.code);
    }
    auto checked = run_sync(m_runtime, run_checked("sh", { "-c", "kill -TERM $$" }));
    ASSERT_TRUE(checked.is_error());
    // 143 is 128 + 15. The script wrote nothing to stderr, so nothing follows the last colon.
    EXPECT_EQ(checked.error().message, "`sh` exited with exit code: 143: ");
}

TEST_F(LinuxRun, StandardInputIsDevNull)
{
    // `readlink` inherits descriptor 0 from the shell, so its own `/proc/self` shows what the
    // runner gave the shell.
    auto output = capture("readlink /proc/self/fd/0");
    ASSERT_FALSE(output.is_error()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "/dev/null\n");
}

TEST_F(LinuxRun, UnrunnableProgram)
{
    auto not_executable = m_dir / "script";
    // A file created this way has no execute permission. The folder in the loop below exists as
    // well, so both programs are found and then refused with error 13, unlike a missing one.
    std::ofstream(not_executable) << "echo hi\n";
    for (auto const& program : { not_executable.string(), m_dir.path().string() }) {
        SCOPED_TRACE(program);
        auto captured = run_sync(m_runtime, run_captured(program, { "x" }));
        ASSERT_TRUE(captured.is_error());
        EXPECT_EQ(
            captured.error().message, "failed to run `" + program + "`: Permission denied (os error 13)");
    }
}

TEST_F(LinuxRun, LeavesNoDescriptorOpen)
{
    // Listing the folder opens a descriptor of its own, but it does so in both counts and cancels
    // out.
    auto open_descriptors = [] {
        std::error_code ignored;
        auto entries = std::filesystem::directory_iterator("/proc/self/fd", ignored);
        return std::distance(begin(entries), end(entries));
    };
    // The first run sets up the run time's own descriptors (the reactor's).
    (void)capture("true");
    // The runs that follow end in different ways: a normal exit with output on both streams, a
    // failed start, a timeout that cuts off `sleep`, and a streamed run. A descriptor left open by
    // one of them raises the second count.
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

// Waits up to 1000 * 10 ms, ten seconds. If the file never appears the result is an empty string,
// so the caller's comparison fails instead of the test hanging. The writer must publish by rename,
// because the file is read as soon as it exists.
std::string read_when_written(std::filesystem::path const& file)
{
    std::error_code ignored;
    for (int i = 0; i < 1000 && !std::filesystem::exists(file, ignored); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The shell's own descriptors and session, whether it sees the token, published whole by rename.
constexpr char const* DESCRIBE_SELF = R"sh(
printf '%s\n' "$(readlink /proc/$$/fd/0)" "$(readlink /proc/$$/fd/1)" "$(readlink /proc/$$/fd/2)" > "$1.tmp"
[ "$(cut -d' ' -f6 /proc/$$/stat)" = "$$" ] && echo own-session >> "$1.tmp"
env | grep -c '^MARL_SERVE_TOKEN=' >> "$1.tmp"
mv "$1.tmp" "$1"
)sh";

TEST(StartDetached, ReturnsAtOnceWithTheProgramOnItsOwn)
{
    testing::TempFolder dir { "marl-runner" };
    auto report = dir / "report";
    ErrorOr<void> started = {};
    {
        // Set only while the program is started, as a process receives its environment at that
        // moment; the scope puts it back before the wait.
        testing::ScopedVariable token("MARL_SERVE_TOKEN", "0123456789abcdef0123456789abcdef");
        // After `-c` and the script, `sh` fills `$0` and the report's path becomes `$1`.
        started = start_detached({ "sh", { "-c", DESCRIBE_SELF, "sh", report.string() } });
    }
    ASSERT_FALSE(started.is_error()) << started.error().message;
    // The final 0 is the count from `grep -c`: the variable was set in this process, yet the
    // program did not receive it.
    EXPECT_EQ(read_when_written(report), "/dev/null\n/dev/null\n/dev/null\nown-session\n0\n");
}

}
}
