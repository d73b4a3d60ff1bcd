/*
 * Drives `run_streaming` with scripted fake programs and compares, as whole strings, the JSON
 * payloads that reach the sink. A test builds its steps, the fixture turns them into a command and
 * blocks until the run answers, and only then are the recorded events read back. Order is checked
 * within one stream, not between stdout and stderr, because the two are read independently. The
 * tests cover line splitting, redrawn frames, cut lines, processes that outlive the child, and
 * failures to start or to emit. A few of them measure elapsed time, with wide margins for slow
 * machines.
 */
#include <runner/Runner.h>

#include "RunnerTestSupport.h"

#include <core/EventSink.h>
#include <runner/LineSplitter.h>
#include <runtime/Runtime.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace marl::runner {
namespace {

using test::run_sync;
namespace fake = test::fake;
using fake::Stream;

// Keeps every event; the two streams arrive from two tasks, so it locks.
class RecordingSink : public EventSink {
public:
    // Name and payload are pushed under one lock, so entry i of both vectors belongs to the same
    // event.
    void emit(std::string_view name, std::string payload) override
    {
        std::lock_guard lock(m_mutex);
        m_names.emplace_back(name);
        m_payloads.push_back(std::move(payload));
    }

    // Returns copies in order of arrival, finished lines and frames alike; a test that wants one
    // kind sorts them out with `is_frame`.
    std::vector<std::string> payloads_of(std::string_view stream)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        // The marker includes the key and both quotes, so a line whose text merely mentions stdout
        // is not taken for that stream.
        auto marker = std::string(R"("stream":")") + std::string(stream) + "\"";
        for (auto const& payload : m_payloads) {
            if (payload.find(marker) != std::string::npos)
                found.push_back(payload);
        }
        return found;
    }

    std::vector<std::string> names()
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

    // Counts events of both streams, which lets a test prove that nothing was sent beyond what it
    // listed.
    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_payloads.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::vector<std::string> m_payloads;
};

// `line_json` is pasted in as it stands, so callers pass text already escaped for JSON: `R"(x\r)"`
// is a backslash and an r, not a carriage return. Key order and spacing matter, since the tests
// compare strings and not parsed JSON.
std::string payload(std::string_view stream, std::string_view line_json, bool frame = false)
{
    return R"({"opId":"op-7","stream":")" + std::string(stream) + R"(","line":")" + std::string(line_json)
        + R"(","frame":)" + (frame ? "true" : "false") + "}";
}

std::string frame(std::string_view stream, std::string_view line_json)
{
    return payload(stream, line_json, true);
}

// Relies on `frame` being the last key of the payload; a key added after it would make every event
// look like a finished line.
bool is_frame(std::string const& payload)
{
    return payload.ends_with(R"("frame":true})");
}

class RunStreaming : public ::testing::Test {
protected:
    runtime::Runtime m_runtime { 4, 1 };
    // Shared with the run, while the fixture keeps its own reference to read the events
    // afterwards.
    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
    testing::TempFolder m_dir { "marl-runner" };

    // The name `op-log` and the id `op-7` must stay in step with `payload()` and with the check on
    // `names()`.
    ErrorOr<std::int32_t> stream(std::vector<fake::Step> const& steps)
    {
        auto command = fake::program(steps);
        return run_sync(m_runtime, run_streaming(m_sink, "op-log", "op-7", command.program, command.args));
    }
};

TEST_F(RunStreaming, SendsEachStreamsLinesInOrder)
{
    // Exactly one carriage return before a line feed belongs to the line end: `a\r\n` gives `a`,
    // but `x\r\r\n` gives `x\r`. The empty line between the two line feeds is kept, the unfinished
    // `c` is sent at the end, and a return in the middle of a line stays in its text.
    auto code = stream({ fake::out("a\r\nb\n\nc"), fake::err("x\r\r\n10%\r20%\n"), fake::exit_with(5) });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(*code, 5);
    EXPECT_EQ(m_sink->payloads_of("stdout"),
        (std::vector<std::string> {
            payload("stdout", "a"), payload("stdout", "b"), payload("stdout", ""), payload("stdout", "c") }));
    EXPECT_EQ(m_sink->payloads_of("stderr"),
        (std::vector<std::string> { payload("stderr", R"(x\r)"), payload("stderr", R"(10%\r20%)") }));
    for (auto const& name : m_sink->names())
        EXPECT_EQ(name, "op-log");
}

TEST_F(RunStreaming, OnlyStandardError)
{
    auto code = stream({ fake::err("one\n"), fake::err("two\n"), fake::exit_with(3) });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(m_sink->payloads_of("stderr"),
        (std::vector<std::string> { payload("stderr", "one"), payload("stderr", "two") }));
    // Two events in all: no empty line is made up for the silent stdout.
    EXPECT_EQ(m_sink->size(), 2u);
}

TEST_F(RunStreaming, AnswersOnlyAfterStderrHasEnded)
{
    // Standard output closes at once; the stderr line comes later and must still be sent first.
    auto code = stream({ fake::close_out(), fake::sleep_ms(300), fake::err("late\n") });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(m_sink->payloads_of("stderr"), (std::vector<std::string> { payload("stderr", "late") }));
}

// What a program the child started writes soon after the child's exit is still read.
TEST_F(RunStreaming, AGrandchildsOutputSoonAfterTheExitIsSent)
{
    // The child exits right after `early`, while the process it started still holds stdout and
    // writes 300 ms later. A run that stopped reading at the child's exit would lose `late`.
    auto code = stream({ fake::write_later(300, "late\n"), fake::out("early\n") });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(m_sink->payloads_of("stdout"),
        (std::vector<std::string> { payload("stdout", "early"), payload("stdout", "late") }));
}

// A pipe holds far less than 1 MiB, so the child blocks on stderr until someone reads it. Reading
// stdout to its end first would leave both sides waiting for each other.
TEST_F(RunStreaming, ReadsBothStreamsToTheEnd)
{
    // 1 MiB of 17-byte lines on stderr before anything on stdout: 61680 whole lines and 16 bytes.
    auto code = stream({ fake::repeat_line(Stream::Err, 1048576, "0123456789abcdef"), fake::out("done\n") });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    auto errors = m_sink->payloads_of("stderr");
    EXPECT_EQ(errors.size(), 61681u);
    EXPECT_EQ(errors.front(), payload("stderr", "0123456789abcdef"));
    // The 16 bytes left over are the digits without their line feed, so the unfinished last line
    // has the same text as a whole one.
    EXPECT_EQ(errors.back(), payload("stderr", "0123456789abcdef"));
    EXPECT_EQ(m_sink->payloads_of("stdout"), (std::vector<std::string> { payload("stdout", "done") }));
}

TEST_F(RunStreaming, LongLinesNonAsciiAndInvalidBytes)
{
    auto const block = test::not_utf8_block();
    auto const square = test::not_utf8_square();
    // The fill has no line feed, so the 60000 x's and the é of the next write form one line, which
    // is expected whole.
    auto code = stream({ fake::fill(Stream::Out, 60000, 'x'),
        fake::out("\u00E9\n" + block.byte + square.byte + "ok\n\u4E2D\u6587 \U0001F600\n") });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(m_sink->payloads_of("stdout"),
        (std::vector<std::string> { payload("stdout", std::string(60000, 'x') + "\u00E9"),
            payload("stdout", block.text + square.text + "ok"),
            payload("stdout", "\u4E2D\u6587 \U0001F600") }));
}

// 16 MiB without a line feed: one line, cut, sent as soon as it is too long; the next line whole.
TEST_F(RunStreaming, AnOverlongLineIsCutWithAMark)
{
    auto code = stream({ fake::fill(Stream::Err, 16 * 1024 * 1024, 'y'), fake::err("\nnext\n") });
    ASSERT_FALSE(code.is_error()) << code.error().message;
    // Just two events: after the cut the remaining y's are dropped up to the line feed, and
    // splitting starts afresh with `next`.
    EXPECT_EQ(m_sink->payloads_of("stderr"),
        (std::vector<std::string> {
            payload("stderr", std::string(LINE_LIMIT, 'y') + std::string(LINE_CUT_MARK)),
            payload("stderr", "next") }));
}

// An installer that starts the installed program hands it its pipes; the run must not wait for it.
TEST_F(RunStreaming, EndsSoonAfterItsChildEvenWhileAGrandchildHoldsThePipes)
{
    auto pid_file = m_dir / "grandchild";
    auto started = std::chrono::steady_clock::now();
    auto code = stream({ fake::grandchild(pid_file), fake::out("installed\n"), fake::exit_with(4) });
    auto took = std::chrono::steady_clock::now() - started;
    auto pid = test::read_pid(pid_file);
    ASSERT_TRUE(pid.has_value());
    // Ended before the checks on `code`, because a failed ASSERT leaves the test at once and the
    // grandchild would go on sleeping.
    test::end_process(*pid);
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(*code, 4);
    EXPECT_EQ(m_sink->payloads_of("stdout"), (std::vector<std::string> { payload("stdout", "installed") }));
    // The grandchild holds the pipes for a minute.
    EXPECT_LT(took, std::chrono::seconds(30));
}

// The first frame arrives while the line is still being drawn: the program draws on only once
// the test has seen it.
TEST_F(RunStreaming, FramesOfARedrawnLineArriveWhileItIsDrawn)
{
    auto seen = m_dir / "frame-seen";
    // Creates the file the program is waiting for as soon as a frame comes in. If frames were held
    // back until the line ended, the program would draw on only after its twenty seconds of
    // waiting.
    struct FrameWatcher : RecordingSink {
        std::filesystem::path seen;
        void emit(std::string_view name, std::string payload) override
        {
            if (is_frame(payload))
                std::ofstream(seen).put('1');
            RecordingSink::emit(name, std::move(payload));
        }
    };
    auto sink = std::make_shared<FrameWatcher>();
    // Must be set before the run starts, since `emit` reads it from the run's tasks.
    sink->seen = seen;
    auto command = fake::program({ fake::out("Downloading\r  10%\r"), fake::wait_for_file(seen),
        fake::out("  50%\r 100%\r\nInstalled\n") });
    auto code = run_sync(m_runtime, run_streaming(sink, "op-log", "op-7", command.program, command.args));
    ASSERT_FALSE(code.is_error()) << code.error().message;
    auto sent = sink->payloads_of("stdout");
    // One frame and two finished lines at least. Whether later redraws are sent as frames depends
    // on timing, so only the first event and the last two are compared; this check also keeps
    // `end() - 2` in range.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), frame("stdout", "  10%"));
    // The finished line holds every frame, as a console received it.
    EXPECT_EQ(std::vector(sent.end() - 2, sent.end()),
        (std::vector<std::string> {
            payload("stdout", R"(Downloading\r  10%\r  50%\r 100%)"), payload("stdout", "Installed") }));
}

// Frames drawn faster than a few a second are thinned: never two within the frame interval.
TEST_F(RunStreaming, FramesAreSentAFewTimesASecondAtMost)
{
    // A hundred redraws 10 ms apart take at least a second, enough for several frame intervals.
    std::vector<fake::Step> steps;
    for (int percent = 1; percent <= 100; ++percent) {
        steps.push_back(fake::out("\r" + std::to_string(percent) + "%"));
        steps.push_back(fake::sleep_ms(10));
    }
    steps.push_back(fake::out("\n"));
    auto started = std::chrono::steady_clock::now();
    auto code = stream(steps);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(code.is_error()) << code.error().message;
    auto sent = m_sink->payloads_of("stdout");
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(is_frame(sent.back()));
    auto frames = static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), is_frame));
    EXPECT_GE(frames, 1u);
    // Dividing the durations gives whole intervals, plus one for a frame at the very start: a run
    // of 1100 ms allows 4 + 1 = 5 frames.
    EXPECT_LE(frames, static_cast<std::size_t>(took / std::chrono::milliseconds(250)) + 1);
    // Everything that is not a frame is the single finished line.
    EXPECT_EQ(sent.size(), frames + 1);
}

TEST_F(RunStreaming, StartFailure)
{
    auto code
        = run_sync(m_runtime, run_streaming(m_sink, "op-log", "op-7", "marl-no-such-program", { "install" }));
    ASSERT_TRUE(code.is_error());
    EXPECT_EQ(
        code.error().message, "failed to start `marl-no-such-program`: " + test::missing_program_text());
    // A failed start is told by the returned error alone; the sink hears nothing.
    EXPECT_EQ(m_sink->size(), 0u);
}

TEST_F(RunStreaming, ASinkThatFailsDoesNotStopTheRun)
{
    // Records before it throws, so the count shows how often `emit` was called although each call
    // failed.
    struct FailingSink : RecordingSink {
        void emit(std::string_view name, std::string payload) override
        {
            RecordingSink::emit(name, std::move(payload));
            throw std::runtime_error("window gone");
        }
    };
    auto sink = std::make_shared<FailingSink>();
    // `line` and its line feed are 5 bytes, so 2000 * 5 bytes make 2000 whole lines a stream, 4000
    // events in all.
    auto command = fake::program({ fake::repeat_line(Stream::Out, 2000 * 5, "line"),
        fake::repeat_line(Stream::Err, 2000 * 5, "line"), fake::exit_with(9) });
    auto code = run_sync(m_runtime, run_streaming(sink, "op-log", "op-7", command.program, command.args));
    ASSERT_FALSE(code.is_error()) << code.error().message;
    EXPECT_EQ(*code, 9);
    EXPECT_EQ(sink->size(), 4000u);
}

}
}
