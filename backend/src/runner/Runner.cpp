#include <runner/Runner.h>

#include <core/Text.h>
#include <platform/ConsoleText.h>
#include <platform/OsError.h>
#include <records/ListingJson.h>
#include <runner/ChildProcess.h>
#include <runner/LineSplitter.h>
#include <runtime/Timeout.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace marl::runner {

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;
using detail::ChildProcess;
using detail::Pipe;
using runtime::Task;

// Each streamed pipe is read through a buffer of this size; it limits no line's length.
constexpr std::size_t STREAM_BUFFER_SIZE = 8192;

// A redrawn line's frames are sent at most this often: enough for a progress bar to move.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(250);

// How long a streamed run reads on once its child has exited, for output still in the pipes.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// A captured pipe is read in pieces of a pipe's default capacity.
constexpr std::size_t CAPTURE_BUFFER_SIZE = 64 * 1024;

// The streamed run's one line about a program started with administrator rights.
constexpr std::string_view ELEVATED_NOTICE
    = "The program runs with administrator rights: its output cannot be shown here.";

constexpr std::string_view POWERSHELL_PREFIX
    = "$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; ";

bool is_cancelled(asio::cancellation_state state)
{
    return state.cancelled() != asio::cancellation_type::none;
}

ErrorKind kind_of(std::error_code error)
{
    return error == asio::error::operation_aborted ? ErrorKind::Cancelled : ErrorKind::Io;
}

// Runs `make_task()` on a strand of its own and turns an exception of Asio (a cancellation
// noticed at a co_await, say) into an error through `failed`. On the strand, the branches that
// read a run's pipes and await its exit, and the cancellation signals between them, never run on
// two threads at once.
template<class T, class MakeTask, class Failed>
Task<ErrorOr<T>> run_on_own_strand(MakeTask make_task, Failed failed)
{
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    std::optional<ErrorOr<T>> result;
    std::error_code thrown;
    // co_spawn wants a default-constructible value; the optional is always filled.
    auto on_strand = [make_task = std::move(make_task)]() mutable -> Task<std::optional<ErrorOr<T>>> {
        co_return co_await make_task();
    };
    try {
        result = co_await asio::co_spawn(strand, std::move(on_strand), asio::use_awaitable);
    } catch (std::system_error const& error) {
        thrown = error.code();
    }
    if (!result)
        co_return failed(thrown);
    co_return std::move(*result);
}

struct PipeBytes {
    std::string bytes;
    std::error_code error;
};

struct Finished {
    PipeBytes out;
    PipeBytes err;
    detail::ExitStatus exit;
};

// Keeps at most CAPTURED_STREAM_LIMIT bytes and reads on past them, so that the child never blocks
// on a full pipe. The pipe belongs to the awaiting run, which waits for this read even when it gives
// up on it.
Task<PipeBytes> read_to_end(Pipe& pipe)
{
    PipeBytes result;
    std::vector<char> buffer(CAPTURE_BUFFER_SIZE);
    for (;;) {
        auto [error, size] = co_await pipe.read_some(buffer);
        auto room = CAPTURED_STREAM_LIMIT - result.bytes.size();
        result.bytes.append(buffer.data(), std::min(size, room));
        if (error) {
            if (error != asio::error::eof)
                result.error = error;
            co_return result;
        }
    }
}

// Both streams to their end and the exit, all at once: a child that fills one pipe while we wait
// on the other would otherwise never finish.
Task<Finished> read_and_wait(ChildProcess& child)
{
    auto [out, err, exit]
        = co_await (read_to_end(child.stdout_pipe()) && read_to_end(child.stderr_pipe()) && child.wait());
    co_return Finished { std::move(out), std::move(err), exit };
}

Error cancelled_run(std::string_view program)
{
    return Error { ErrorKind::Cancelled,
        run_failed_error(program, platform::os_error_text(ECANCELED)).message };
}

Task<ErrorOr<CapturedOutput>> capture(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout)
{
    auto started = ChildProcess::spawn(co_await asio::this_coro::executor, program, args);
    if (started.is_error())
        co_return run_failed_error(program, started.error().message);
    auto child = started.release_value();

    auto finished = co_await runtime::with_timeout(read_and_wait(child), timeout);
    // An abandoned run answers nobody; leaving kills the child.
    if (is_cancelled(co_await asio::this_coro::cancellation_state))
        co_return cancelled_run(program);
    if (!finished) {
        co_await child.kill();
        co_return timeout_error(program, timeout);
    }
    child.finish();
    for (auto const* error : { &finished->out.error, &finished->err.error, &finished->exit.error }) {
        if (*error)
            co_return run_failed_error(program, platform::os_error_text(*error));
    }
    co_return CapturedOutput { finished->exit.code, std::move(finished->out.bytes),
        std::move(finished->err.bytes) };
}

void send_line(EventSink& app, std::string const& event, std::string const& op_id,
    records::OutputStream stream, std::string_view bytes, bool frame = false)
{
    auto payload = records::oplog_payload(
        records::OpLogLine { op_id, stream, platform::decode_console_output(bytes), frame });
    try {
        app.emit(event, std::move(payload));
    } catch (std::exception const&) {
        // A line that cannot be delivered is lost; the stream is read on so the child never blocks.
    }
}

// Sends each line of `pipe` the moment it is complete, and the frames of a line being redrawn
// with CR while it lasts, at most one each FRAME_INTERVAL. Ends with the stream, with a failure to
// read it (as if it had ended), or with a cancellation of the awaiting task, sending the unfinished
// line as the last. The arguments belong to the awaiting task.
Task<void> forward_lines(Pipe& pipe, EventSink& app, std::string const& event, std::string const& op_id,
    records::OutputStream stream)
{
    std::array<char, STREAM_BUFFER_SIZE> buffer;
    LineSplitter splitter;
    std::string last_frame;
    std::optional<std::chrono::steady_clock::time_point> last_frame_sent;
    // Checked before each read: a cancelled task may start no new one.
    while (!is_cancelled(co_await asio::this_coro::cancellation_state)) {
        auto [error, size] = co_await pipe.read_some(buffer);
        for (auto const& line : splitter.feed(std::string_view(buffer.data(), size))) {
            send_line(app, event, op_id, stream, line);
            last_frame.clear();
        }
        if (error)
            break;
        auto frame = splitter.frame();
        auto now = std::chrono::steady_clock::now();
        if (frame && *frame != last_frame && (!last_frame_sent || now - *last_frame_sent >= FRAME_INTERVAL)) {
            send_line(app, event, op_id, stream, *frame, true);
            last_frame.assign(*frame);
            last_frame_sent = now;
        }
    }
    if (auto last = splitter.finish())
        send_line(app, event, op_id, stream, *last);
}

// Ends DRAIN_TIME after the child has exited: what is still unread then belongs to a program the
// child started and left holding its pipes. Should waiting for the exit fail, it never ends, and
// the streams' own end decides.
Task<void> exit_and_drain(ChildProcess& child)
{
    auto exit = co_await child.wait();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (exit.error)
        timer.expires_at(asio::steady_timer::time_point::max());
    else
        timer.expires_after(DRAIN_TIME);
    (void)co_await timer.async_wait(as_tuple(asio::use_awaitable));
}

Task<ErrorOr<std::int32_t>> stream(std::shared_ptr<EventSink> app, std::string event, std::string op_id,
    std::string program, std::vector<std::string> args)
{
    auto executor = co_await asio::this_coro::executor;
    // An operation may start a program that needs administrator rights (an installer), which
    // the system then asks the user for, in front of our window.
    auto started = ChildProcess::spawn(executor, program, args, app->prompt_owner());
    if (started.is_error())
        co_return start_failed_error(program, started.error().message);
    auto child = started.release_value();
    if (child.output_hidden())
        send_line(*app, event, op_id, records::OutputStream::Stdout, ELEVATED_NOTICE);

    // Both streams to their end, unless the child has exited and they have been drained for a
    // while: an installer that starts the installed program hands it its pipes, and the run must
    // not wait for that program to close.
    (void)co_await (
        (forward_lines(child.stdout_pipe(), *app, event, op_id, records::OutputStream::Stdout)
            && forward_lines(child.stderr_pipe(), *app, event, op_id, records::OutputStream::Stderr))
        || exit_and_drain(child));
    if (is_cancelled(co_await asio::this_coro::cancellation_state))
        co_return Error { ErrorKind::Cancelled, platform::os_error_text(ECANCELED) };

    auto exit = co_await child.wait();
    if (exit.error)
        co_return Error { kind_of(exit.error), platform::os_error_text(exit.error) };
    child.finish();
    co_return exit.code;
}

}

Task<ErrorOr<CapturedOutput>> wait_with_timeout(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout)
{
    // Named, not temporaries: g++ 12 destroys a closure that is a temporary of a co_await
    // expression twice.
    auto make_task = [program, args = std::move(args), timeout]() mutable {
        return capture(program, std::move(args), timeout);
    };
    auto failed = [program](std::error_code error) {
        return Error { kind_of(error), run_failed_error(program, platform::os_error_text(error)).message };
    };
    co_return co_await run_on_own_strand<CapturedOutput>(std::move(make_task), std::move(failed));
}

Task<ErrorOr<std::string>> run_captured(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout)
{
    auto output = co_await wait_with_timeout(std::move(program), std::move(args), timeout);
    if (output.is_error())
        co_return output.release_error();
    co_return platform::decode_console_output(output->stdout_bytes);
}

Task<ErrorOr<std::string>> run_checked(
    std::string program, std::vector<std::string> args, std::chrono::milliseconds timeout)
{
    auto output = co_await wait_with_timeout(program, std::move(args), timeout);
    if (output.is_error())
        co_return output.release_error();
    if (output->exit_code != 0) {
        auto stderr_text = platform::decode_console_output(output->stderr_bytes);
        co_return Error::formatted("`{}` exited with {}: {}", program, exit_status_text(output->exit_code),
            trim_white_space(stderr_text));
    }
    co_return platform::decode_console_output(output->stdout_bytes);
}

Task<ErrorOr<std::int32_t>> run_streaming(std::shared_ptr<EventSink> app, std::string event,
    std::string op_id, std::string program, std::vector<std::string> args)
{
    auto make_task = [app = std::move(app), event = std::move(event), op_id = std::move(op_id),
                         program = std::move(program), args = std::move(args)]() mutable {
        return stream(
            std::move(app), std::move(event), std::move(op_id), std::move(program), std::move(args));
    };
    auto failed = [](std::error_code error) {
        return Error { kind_of(error), platform::os_error_text(error) };
    };
    co_return co_await run_on_own_strand<std::int32_t>(std::move(make_task), std::move(failed));
}

std::vector<std::string> powershell_args(std::string_view script)
{
    std::string command(POWERSHELL_PREFIX);
    command.append(script);
    return { "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "RemoteSigned", "-Command",
        std::move(command) };
}

std::string ps_quote(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            quoted.append("''");
            continue;
        }
        // U+2018 to U+201B, the typographic single quotes PowerShell also reads as quotes.
        auto rest = text.substr(i);
        if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' && rest[2] >= '\x98'
            && rest[2] <= '\x9B') {
            quoted.append(rest.substr(0, 3));
            quoted.append(rest.substr(0, 3));
            i += 2;
            continue;
        }
        quoted.push_back(text[i]);
    }
    quoted.push_back('\'');
    return quoted;
}

Error run_failed_error(std::string_view program, std::string_view error)
{
    return Error::formatted(ErrorKind::Io, "failed to run `{}`: {}", program, error);
}

Error start_failed_error(std::string_view program, std::string_view error)
{
    return Error::formatted(ErrorKind::Io, "failed to start `{}`: {}", program, error);
}

Error timeout_error(std::string_view program, std::chrono::milliseconds timeout)
{
    return Error::formatted(ErrorKind::Timeout,
        "`{0}` did not respond within {1}s - it may be waiting on a source agreement or prompt. Try running "
        "`{0}` once in a terminal (e.g. `winget list`), or install the WinGet PowerShell module in "
        "Settings → Sources.",
        program, std::chrono::duration<double>(timeout).count());
}

std::string exit_status_text(std::int32_t code)
{
    auto bits = static_cast<std::uint32_t>(code);
    if (bits & 0x80000000u)
        return fmt::format("exit code: {:#x}", bits);
    return fmt::format("exit code: {}", code);
}

}
