#include <runner/Detached.h>

#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace marl::runner {
namespace {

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
    test::TempDir dir;
    auto report = dir.path() / "report";
    ::setenv("MARL_SERVE_TOKEN", "0123456789abcdef0123456789abcdef", 1);
    auto started = start_detached({ "sh", { "-c", DESCRIBE_SELF, "sh", report.string() } });
    ::unsetenv("MARL_SERVE_TOKEN");
    ASSERT_FALSE(started.is_error()) << started.error().message;
    EXPECT_EQ(read_when_written(report), "/dev/null\n/dev/null\n/dev/null\nown-session\n0\n");
}

TEST(RunToExit, AnswersTheExitCode)
{
    struct Case {
        char const* script;
        std::int32_t code;
    };
    constexpr Case cases[] = { { "exit 0", 0 }, { "exit 7", 7 }, { "kill -KILL $$", 128 + 9 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto code = run_to_exit({ "sh", { "-c", c.script } });
        ASSERT_FALSE(code.is_error()) << code.error().message;
        EXPECT_EQ(code.value(), c.code);
    }
}

TEST(RunToExit, AndStartDetachedAnswerTheSystemsTextForAMissingProgram)
{
    auto code = run_to_exit({ "marl-no-such-program", {} });
    ASSERT_TRUE(code.is_error());
    EXPECT_EQ(code.error().message, "No such file or directory (os error 2)");
    auto started = start_detached({ "marl-no-such-program", {} });
    ASSERT_TRUE(started.is_error());
    EXPECT_EQ(started.error().message, "No such file or directory (os error 2)");
}

}
}
