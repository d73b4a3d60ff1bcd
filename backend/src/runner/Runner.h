#pragma once

#include <core/Error.h>
#include <core/EventSink.h>
#include <runner/CommandLine.h>
#include <runtime/Task.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {

constexpr auto CAPTURE_TIMEOUT = std::chrono::seconds(300);

// Each captured stream keeps at most this many bytes; the rest is read and dropped.
constexpr std::size_t CAPTURED_STREAM_LIMIT = 16 * 1024 * 1024;

struct CapturedOutput {
    std::int32_t exit_code { 0 };
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Starts the child, reads both streams to their end (keeping the first CAPTURED_STREAM_LIMIT bytes
// of each) and awaits its exit, all within `timeout`. Past the deadline the child's process group
// is killed and the answer is the time-out text; so it is when the run is abandoned.
runtime::Task<ErrorOr<CapturedOutput>> wait_with_timeout(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout = CAPTURE_TIMEOUT);

// Standard output as text (see platform::decode_console_output); exit code and stderr are ignored.
runtime::Task<ErrorOr<std::string>> run_captured(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout = CAPTURE_TIMEOUT);

// As run_captured, and a non-zero exit code is an error.
runtime::Task<ErrorOr<std::string>> run_checked(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout = CAPTURE_TIMEOUT);

// Sends every output line as the event `event` with an OpLogLine payload tagged `op_id`, the
// moment it is read (lines cut as LineSplitter cuts them), and while a line is redrawn with CR its
// current frame, a few times a second. Answers the exit code once the child has exited and both
// streams have ended, or have been read for two seconds after the exit while a program the child
// started still holds them. No time limit; an abandoned run kills the child's process group. `app`
// may be called from several threads, though never for two lines of one run at once. A program
// that Windows starts only with administrator rights is started through the system's prompt for
// them, in front of `app->prompt_owner()`; its output cannot be read, and the stream's one line
// says so.
runtime::Task<ErrorOr<std::int32_t>> run_streaming(std::shared_ptr<EventSink> app, std::string event,
    std::string op_id, std::string program, std::vector<std::string> args);

// The six arguments that run `script` in PowerShell with progress off and UTF-8 output.
std::vector<std::string> powershell_args(std::string_view script);

// `text` as a PowerShell single-quoted literal.
std::string ps_quote(std::string_view text);

// "failed to run `{program}`: {error}" (the captured runs) and "failed to start `{program}`: {error}"
// (the streamed run), `error` being the operating system's error text.
Error run_failed_error(std::string_view program, std::string_view error);
Error start_failed_error(std::string_view program, std::string_view error);

// What a captured run answers when `program` outlives `timeout`; the limit is written in seconds.
Error timeout_error(std::string_view program, std::chrono::milliseconds timeout);

// "exit code: 1"; a code with the top bit set, as Windows' failure codes have, in lower-case
// hexadecimal: "exit code: 0x80070005".
std::string exit_status_text(std::int32_t code);

}
