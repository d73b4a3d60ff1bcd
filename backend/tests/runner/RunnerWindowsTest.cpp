// What only the Windows runner does: the PATH-only lookup, batch files, failure codes, handles.

#include <runner/Detached.h>
#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <core/EventSink.h>
#include <core/Utf8.h>
#include <platform/Environment.h>
#include <platform/Files.h>
#include <runtime/Runtime.h>
#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

namespace marl::runner {
namespace {

using test::run_sync;
namespace fake = test::fake;

// Makes `folder` the current folder for the scope.
class ScopedCurrentFolder {
public:
    // The old folder is read in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so other threads see the change as well.
    explicit ScopedCurrentFolder(std::filesystem::path const& folder)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder()
    {
        // The overload with an error code does not throw, as a destructor must not; a failure to
        // go back is ignored.
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
    }
    // A copy would set the old folder a second time when it is destroyed.
    ScopedCurrentFolder(ScopedCurrentFolder const&) = delete;
    ScopedCurrentFolder& operator=(ScopedCurrentFolder const&) = delete;

private:
    std::filesystem::path m_old;
};

class WindowsRun : public ::testing::Test {
protected:
    runtime::Runtime m_runtime { 4, 1 };
    testing::TempFolder m_dir { "marl-runner" };
    // Only the program's path is taken from the command; its arguments are dropped and each test
    // passes its own.
    std::filesystem::path m_fake = platform::path_from_text(fake::printing_arguments({}).program);

    ErrorOr<std::string> captured(std::string program, std::vector<std::string> args)
    {
        return run_sync(m_runtime, run_captured(std::move(program), std::move(args)));
    }
};

// A bare name is found on PATH, with PATHEXT's extensions, and nowhere else: a winget.exe dropped
// in the current folder, or beside our own program, never runs in place of the real one.
TEST_F(WindowsRun, ABareNameIsLookedUpOnPathAlone)
{
    auto dropped = m_dir / "dropped";
    auto empty = m_dir / "empty";
    std::filesystem::create_directories(dropped);
    std::filesystem::create_directories(empty);
    // A copy of the fake under the name a caller would ask for, so its output proves which file
    // was run.
    std::filesystem::copy_file(m_fake, dropped / "winget.exe");
    auto missing = "failed to run `winget`: " + test::missing_program_text();
    // Goes back to the old folder when the test body ends, before the fixture removes `m_dir`:
    // Windows does not delete a folder that is some process's current one.
    ScopedCurrentFolder current(dropped);
    struct Case {
        char const* name;
        std::string path;
        std::optional<std::string> pathext;
        std::string program;
        bool runs;
    };
    // The first three rows put the program where Windows' usual search would find it: in the
    // current folder, behind a relative PATH entry, and beside the running suite, where the fake
    // itself lies. The rows that run show that a later PATH entry, an entry in quotes, and
    // lower-case extensions in PATHEXT all work; the last row leaves `.EXE` out and finds nothing.
    Case const cases[] = {
        { "in the current folder only", platform::path_text(empty), std::nullopt, "winget", false },
        { "a relative PATH entry", ".;" + platform::path_text(empty), std::nullopt, "winget", false },
        { "beside the suite only", platform::path_text(empty), std::nullopt,
            platform::path_text(m_fake.stem()), false },
        { "on PATH", platform::path_text(empty) + ";" + platform::path_text(dropped), std::nullopt, "winget",
            true },
        { "on PATH, quoted", "\"" + platform::path_text(dropped) + "\"", std::nullopt, "winget", true },
        { "with its extension", platform::path_text(dropped), std::nullopt, "winget.exe", true },
        { "PATHEXT read without regard to case", platform::path_text(dropped), ".com;.exe", "winget", true },
        { "an extension PATHEXT lacks", platform::path_text(dropped), ".COM;.BAT", "winget", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are changed in this process, where the runner looks names up, and are
        // restored at the end of each round, so no row sees the values of the one before.
        testing::ScopedVariable path("PATH", c.path);
        testing::ScopedVariable pathext("PATHEXT", c.pathext);
        auto output = captured(c.program, { "args", "ran" });
        if (c.runs) {
            ASSERT_FALSE(output.is_error()) << output.error().message;
            // The fake takes `args` as its order to print what follows, so `[ran]` shows that the
            // copy started and got its arguments.
            EXPECT_EQ(*output, "[ran]");
        } else {
            ASSERT_TRUE(output.is_error());
            EXPECT_EQ(
                output.error().message, "failed to run `" + c.program + "`: " + test::missing_program_text());
        }
    }
}

// cmd.exe reads a batch file's command line again by rules no quoting satisfies.
TEST_F(WindowsRun, ABatchFileIsNeverGivenArguments)
{
    // Both extensions, in lower and upper case, since Windows file names ignore case. The file
    // exists and would run, so the error can only come from the refusal. To cmd.exe an `&`
    // separates commands, so `&calc` would start a second program.
    for (auto name : { "setup.cmd", "SETUP.BAT" }) {
        SCOPED_TRACE(name);
        auto file = m_dir / name;
        std::ofstream(file) << "@echo hi\r\n";
        auto output = captured(platform::path_text(file), { "&calc" });
        ASSERT_TRUE(output.is_error());
        EXPECT_EQ(output.error().message,
            "failed to run `" + platform::path_text(file)
                + "`: a batch file is never given arguments: cmd.exe would read them again");
    }
    // Found on PATH by a bare name, too.
    std::ofstream(m_dir / "tool.cmd") << "@echo hi\r\n";
    testing::ScopedVariable path("PATH", platform::path_text(m_dir.path()));
    auto output = captured("tool", { "x" });
    // The refusal must come after the lookup, since `tool` alone does not show that it is a batch
    // file. The message still names the program as the caller gave it, not the file that was
    // found.
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().message,
        "failed to run `tool`: a batch file is never given arguments: cmd.exe would read them again");
}

// Windows' failure codes have the top bit set: a negative exit code, written in hexadecimal.
TEST_F(WindowsRun, AFailureCodeIsNegativeAndWrittenInHexadecimal)
{
    // The code is 0x80070005 read as a signed 32-bit number.
    auto command = fake::program({ fake::err("denied\n"), fake::exit_with(-2147024891) });
    struct Quiet : EventSink {
        void emit(std::string_view, std::string) override { }
    };
    auto streamed = run_sync(
        m_runtime, run_streaming(std::make_shared<Quiet>(), "op-log", "op", command.program, command.args));
    ASSERT_FALSE(streamed.is_error()) << streamed.error().message;
    // For a streamed run a failing exit code is an ordinary answer; only `run_checked` below turns
    // it into an error.
    EXPECT_EQ(*streamed, -2147024891);
    auto checked = run_sync(m_runtime, run_checked(command.program, command.args));
    ASSERT_TRUE(checked.is_error());
    // The child's stderr follows the code with its line feed trimmed: `denied\n` becomes `denied`.
    EXPECT_EQ(checked.error().message, "`" + command.program + "` exited with exit code: 0x80070005: denied");
    auto ran = run_to_exit({ command.program, command.args });
    ASSERT_FALSE(ran.is_error()) << ran.error().message;
    EXPECT_EQ(ran.value(), -2147024891);
}

// A program the child starts outside the run's job (an installer's own helper, asking the system
// to break away) is let go, in a captured run and a streamed one alike.
TEST_F(WindowsRun, AChildMayStartAProgramOutsideTheJob)
{
    struct Quiet : EventSink {
        void emit(std::string_view, std::string) override { }
    };
    auto fake_program = platform::path_text(m_fake);
    for (bool streamed : { false, true }) {
        SCOPED_TRACE(streamed ? "streamed" : "captured");
        // Each round has its own file, so the second cannot read the process id left by the first.
        auto pid_file = m_dir / (streamed ? "streamed" : "captured");
        std::vector<std::string> args { "breakaway:" + platform::path_text(pid_file) };
        std::int32_t code = -1;
        // The two runs answer with different types, a bare code and a captured output, so each
        // branch checks its own error and leaves only the code for the shared checks.
        if (streamed) {
            auto run = run_sync(
                m_runtime, run_streaming(std::make_shared<Quiet>(), "op-log", "op", fake_program, args));
            ASSERT_FALSE(run.is_error()) << run.error().message;
            code = run.value();
        } else {
            auto run = run_sync(m_runtime, wait_with_timeout(fake_program, args));
            ASSERT_FALSE(run.is_error()) << run.error().message;
            code = run->exit_code;
        }
        EXPECT_EQ(code, 0);
        auto pid = test::read_pid(pid_file);
        ASSERT_TRUE(pid.has_value());
        // Waits up to ten seconds, so the program may still be running when the run answers.
        EXPECT_TRUE(test::process_has_ended(*pid));
    }
}

// The system's reason a program did not start is UTF-8 in the user's language (the suite also
// runs in German and Russian), so the reply that carries it reaches the page.
TEST_F(WindowsRun, AStartFailureGivesTheSystemsReasonInUtf8)
{
    // Two failures with different reasons: the Windows folder is no file at all, and this one has
    // a program's name but only text inside.
    auto not_a_program = m_dir / "not-a-program.exe";
    std::ofstream(not_a_program) << "text, not a program\n";
    auto windows = platform::environment_variable("SystemRoot").value_or("C:\\windows");
    struct Quiet : EventSink {
        void emit(std::string_view, std::string) override { }
    };
    for (auto const& program : { windows, platform::path_text(not_a_program) }) {
        SCOPED_TRACE(program);
        auto streamed
            = run_sync(m_runtime, run_streaming(std::make_shared<Quiet>(), "op-log", "op", program, {}));
        ASSERT_TRUE(streamed.is_error());
        auto const& text = streamed.error().message;
        auto prefix = "failed to start `" + program + "`: ";
        ASSERT_TRUE(text.starts_with(prefix)) << text;
        // Printed through gtest, so that invalid bytes would show as escapes in the failure
        // message.
        EXPECT_TRUE(is_valid_utf8(text)) << ::testing::PrintToString(text);
        // Such a text would mean that no description was found for the system's code; both
        // spellings are looked for, because the search minds case.
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
        EXPECT_EQ(text.find("unknown error"), std::string::npos) << text;
        // Only the frame around the reason is compared, as its wording depends on the system's
        // language.
        EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
    }
}

TEST_F(WindowsRun, LeavesNoHandleOpen)
{
    auto open_handles = [] {
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return count;
    };
    auto quick = fake::program({ fake::out("out\n"), fake::err("err\n") });
    auto sleeper = fake::program({ fake::sleep_ms(10'000) });
    // One round has three outcomes: a normal exit with both streams used, a program that is not
    // found, and a ten-second sleeper stopped after 50 ms.
    auto runs = [&] {
        (void)captured(quick.program, quick.args);
        (void)captured("marl-no-such-program", {});
        (void)run_sync(
            m_runtime, wait_with_timeout(sleeper.program, sleeper.args, std::chrono::milliseconds(50)));
    };
    // The first runs set up the run time's own handles (the completion port's, its wait threads').
    runs();
    auto before = open_handles();
    runs();
    runs();
    // Two further rounds must leave the count exactly where the first left it; a handle leaked in
    // each round would add up to two.
    EXPECT_EQ(open_handles(), before);
}

TEST(StartDetached, ReturnsAtOnceWithTheProgramRunningOnItsOwn)
{
    testing::TempFolder dir { "marl-runner" };
    auto pid_file = dir / "pid";
    // The program ends by itself 200 ms after publishing its id, so nothing has to be killed.
    auto command = fake::program({ fake::publish_pid(pid_file), fake::sleep_ms(200) });
    auto started = start_detached({ command.program, command.args });
    ASSERT_FALSE(started.is_error()) << started.error().message;
    std::error_code ignored;
    // Waits up to 1000 * 10 ms. The id is written aside and renamed into place, so once the file
    // exists it can be read at once.
    for (int i = 0; i < 1000 && !std::filesystem::exists(pid_file, ignored); ++i)
        Sleep(10);
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_has_ended(*pid));
}

}
}
