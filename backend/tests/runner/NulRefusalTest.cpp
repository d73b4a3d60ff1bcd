/*
 * Checks that each of four ways to start a program answers with an error, and starts nothing, when
 * the command holds a NUL. Every way is paired with every fault, and each pair gets a fresh
 * command and its own marker file. The command would write its pid to that file if it ran, so a
 * missing file is the evidence that no process was started.
 */
#include <runner/Detached.h>
#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <core/EventSink.h>
#include <runtime/Runtime.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {
namespace {

using test::run_sync;
namespace fake = test::fake;

// The streamed run needs somewhere to send its events; none matter here.
class DroppingSink : public EventSink {
public:
    void emit(std::string_view, std::string) override { }
};

using namespace std::string_literals;

// Every way the runner starts a program refuses a NUL in the command, since the system would cut
// the text there and run something else; the fake would leave its pid file had it started.
TEST(NulRefusal, NoRunStartsAProgramWhoseCommandHoldsANul)
{
    runtime::Runtime runtime { 2, 1 };
    testing::TempFolder dir { "marl-nul" };

    using Start = std::function<ErrorOr<void>(CommandLine const&)>;
    // The ways return different types, so each is wrapped to give ErrorOr<void>: TRY hands an
    // error on, and a success value is dropped.
    struct Entry {
        std::string_view name;
        Start start;
    };
    Entry const entries[] = {
        { "captured",
            [&](CommandLine const& command) -> ErrorOr<void> {
                // A coroutine does nothing until it is run, so run_sync drives it on the runtime
                // and waits for its answer.
                TRY(run_sync(runtime, wait_with_timeout(command.program, command.args)));
                return {};
            } },
        { "streamed",
            [&](CommandLine const& command) -> ErrorOr<void> {
                TRY(run_sync(runtime,
                    run_streaming(
                        std::make_shared<DroppingSink>(), "op-log", "op-1", command.program, command.args)));
                return {};
            } },
        { "run to exit",
            [](CommandLine const& command) -> ErrorOr<void> {
                TRY(run_to_exit(command));
                return {};
            } },
        { "detached", [](CommandLine const& command) { return start_detached(command); } },
    };
    struct Fault {
        std::string_view name;
        std::function<void(CommandLine&)> spoil;
        std::string_view what;
    };
    // The s suffix keeps the bytes after the NUL, as the literal's length is known; taken as a
    // plain C string, "nul\0--force" would end after "nul" and the case would test nothing. The
    // expected texts also check that the message says which part of the command is at fault,
    // counting arguments from 1.
    Fault const faults[] = {
        { "an argument", [](CommandLine& command) { command.args.push_back("nul\0--force"s); },
            "holds a NUL character" },
        { "the first argument", [](CommandLine& command) { command.args.front() += "\0x"s; },
            "argument 1 holds a NUL character" },
        { "the program's path", [](CommandLine& command) { command.program += "\0.exe"s; },
            "the program's path holds a NUL character" },
    };

    int run = 0;
    for (auto const& entry : entries) {
        for (auto const& fault : faults) {
            SCOPED_TRACE(std::string(entry.name) + ", " + std::string(fault.name));
            // A new name for each of the 12 pairs, so a file left by one cannot be mistaken for
            // another's.
            auto marker = dir.path() / ("started-" + std::to_string(++run));
            auto fake_command = fake::program({ fake::publish_pid(marker) });
            // Built anew each time because the fault changes it in place. The fake always has at
            // least one argument here, which the fault that changes the first one relies on.
            CommandLine command { fake_command.program, fake_command.args };
            fault.spoil(command);
            auto answer = entry.start(command);
            ASSERT_TRUE(answer.is_error());
            // The message is compared in part, so its other wording may change.
            EXPECT_NE(answer.error().message.find(fault.what), std::string::npos) << answer.error().message;
            EXPECT_FALSE(std::filesystem::exists(marker));
        }
    }
}

}
}
