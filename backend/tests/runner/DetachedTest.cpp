/*
 * Starts real child processes and checks what comes back: a program that ran answers its exit
 * code, and one that can't be found answers an error with the system's text.
 */
#include <runner/Detached.h>

#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace marl::runner {
namespace {

namespace fake = test::fake;

TEST(RunToExit, AnswersTheExitCode)
{
    for (std::int32_t code : { 0, 7 }) {
        SCOPED_TRACE(code);
        // The program prints before it exits, and the answer is still the code alone. A code of 7
        // is a value, not an error.
        auto command = fake::program({ fake::out("ignored\n"), fake::exit_with(code) });
        auto answer = run_to_exit({ command.program, command.args });
        ASSERT_FALSE(answer.is_error()) << answer.error().message;
        EXPECT_EQ(answer.value(), code);
    }
}

TEST(RunToExit, AndStartDetachedAnswerTheSystemsTextForAMissingProgram)
{
    auto code = run_to_exit({ "marl-no-such-program", {} });
    ASSERT_TRUE(code.is_error());
    EXPECT_EQ(code.error().message, test::missing_program_text());
    auto started = start_detached({ "marl-no-such-program", {} });
    ASSERT_TRUE(started.is_error());
    EXPECT_EQ(started.error().message, test::missing_program_text());
}

}
}
