// A program that Windows starts only with administrator rights: CreateProcessW answers
// ERROR_ELEVATION_REQUIRED for it (here through the stand-in of NeedsElevationWindows.cpp), and the
// runs that may ask the user for those rights start it through the shell instead.

#include <runner/Detached.h>
#include <runner/Runner.h>
#include <runner/SpawnWindows.h>

#include "RunnerTestSupport.h"

#include <core/EventSink.h>
#include <platform/Files.h>
#include <platform/OsError.h>
#include <runtime/Runtime.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace marl::runner {
namespace {

using test::run_sync;
namespace fake = test::fake;

class RecordingSink : public EventSink {
public:
    void emit(std::string_view, std::string payload) override
    {
        std::lock_guard lock(m_mutex);
        m_payloads.push_back(std::move(payload));
    }
    NativeWindow prompt_owner() const override { return 0; }

    std::vector<std::string> payloads()
    {
        std::lock_guard lock(m_mutex);
        return m_payloads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

class Elevation : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake_program = platform::path_from_text(fake::printing_arguments({}).program);
        std::filesystem::copy_file(fake_program, m_dir / "needs-admin.exe");
    }

    runtime::Runtime m_runtime { 4, 1 };
    testing::TempFolder m_dir { "marl-elevation" };
    // Writes a line of its own, which nobody can read once it runs elevated, and exits with 7.
    fake::Command m_command { platform::path_text(m_dir / "needs-admin.exe"),
        fake::program({ fake::out("from the installer\n"), fake::exit_with(7) }).args };
    std::string m_refused
        = platform::os_error_text(std::error_code(detail::ELEVATION_REQUIRED, std::system_category()));
};

TEST_F(Elevation, AStreamedRunStartsTheProgramThroughTheShellAndSaysItsOutputIsHidden)
{
    auto sink = std::make_shared<RecordingSink>();
    auto code = run_sync(m_runtime, run_streaming(sink, "op-log", "op-1", m_command.program, m_command.args));
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(code.value(), 7);
    EXPECT_EQ(sink->payloads(),
        std::vector<std::string> {
            R"({"opId":"op-1","stream":"stdout","line":"The program runs with )"
            R"(administrator rights: its output cannot be shown here.","frame":false})" });
}

TEST_F(Elevation, TheUpdatersRunStartsTheProgramThroughTheShellWhenGivenAWindow)
{
    auto code = run_to_exit({ m_command.program, m_command.args }, NativeWindow { 0 });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(code.value(), 7);

    // Without a window to show the prompt in front of, the refusal is the answer.
    auto refused = run_to_exit({ m_command.program, m_command.args });
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, m_refused);
}

// A captured run (a manager's listing, a detection) never asks the user for rights.
TEST_F(Elevation, ACapturedRunAnswersTheRefusal)
{
    auto output = run_sync(m_runtime, run_captured(m_command.program, m_command.args));
    ASSERT_TRUE(output.is_error());
    EXPECT_EQ(output.error().message, "failed to run `" + m_command.program + "`: " + m_refused);
}

}
}
