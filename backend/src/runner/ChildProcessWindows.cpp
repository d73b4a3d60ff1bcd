#include <runner/ChildProcess.h>

#include <platform/OsError.h>
#include <platform/SecurityWindows.h>
#include <platform/Utf16.h>
#include <runner/SpawnWindows.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <random>
#include <utility>

namespace marl::runner::detail {

namespace {

using asio::experimental::as_tuple;
using asio::windows::object_handle;
using asio::windows::stream_handle;
using platform::UniqueHandle;

// What a child killed with its job exits with; nobody reads it, since such a run answers an error.
constexpr UINT KILLED_EXIT_CODE = 1;

// A pipe's buffer, as large as the one a captured run reads with.
constexpr DWORD PIPE_BUFFER_SIZE = 64 * 1024;

Error failure(std::error_code error)
{
    return Error::from_string(platform::os_error_text(error), ErrorKind::Io);
}

struct PipeEnds {
    UniqueHandle read;
    UniqueHandle write;
};

// An anonymous pipe cannot be read overlapped, so this is a named pipe of one instance under a
// random name, read overlapped on our end and written synchronously by the child. The one
// instance is connected to at once, by us; its rights are this user's alone, so that no other
// user can take that instance first and fail the run.
ErrorOr<PipeEnds> make_pipe()
{
    auto security = platform::PrivateSecurity::for_this_user();
    if (security.is_error())
        return security.release_error();
    std::random_device entropy;
    auto name = fmt::format(
        L"\\\\.\\pipe\\marl-runner-{}-{:08x}{:08x}", GetCurrentProcessId(), entropy(), entropy());
    PipeEnds ends;
    ends.read.reset(CreateNamedPipeW(name.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, PIPE_BUFFER_SIZE,
        0, security->attributes()));
    if (!ends.read.is_open())
        return failure(platform::last_os_error());
    ends.write.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ends.write.is_open())
        return failure(platform::last_os_error());
    return ends;
}

// A run's job: what the child starts stays in it unless it asks to break away (some installers
// start their own helper that way, and fail when refused), and a child that crashes ends at once
// instead of waiting, unseen, on the system's error dialog.
ErrorOr<UniqueHandle> make_job()
{
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.is_open())
        return failure(platform::last_os_error());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags
        = JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return failure(platform::last_os_error());
    return job;
}

// Hands `handle` to the Asio object; on failure it stays with `handle`, which closes it.
template<class Object> std::error_code adopt(Object& object, UniqueHandle& handle)
{
    std::error_code error;
    object.assign(handle.get(), error);
    if (!error)
        handle.release();
    return error;
}

// Waits for the process handle to be signalled. Asio's object_handle takes no per-operation
// cancellation, so a cancellation of the awaiting task (a deadline, an abandoned run) is passed on
// by cancelling the handle's waits; this is the only one.
runtime::Task<std::error_code> wait_for(object_handle& handle)
{
    auto token = as_tuple(asio::use_awaitable);
    auto [error] = co_await asio::async_initiate<decltype(token), void(std::error_code)>(
        [&handle](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign([&handle](asio::cancellation_type) {
                    std::error_code ignored;
                    handle.cancel(ignored);
                });
            }
            handle.async_wait(std::move(handler));
        },
        token);
    co_return error;
}

}

struct Pipe::Stream {
    stream_handle handle;
};

Pipe::Pipe(std::unique_ptr<Stream> stream)
    : m_stream(std::move(stream))
{
}

Pipe::Pipe(Pipe&&) noexcept = default;
Pipe& Pipe::operator=(Pipe&&) noexcept = default;
Pipe::~Pipe() = default;

runtime::Task<ReadResult> Pipe::read_some(std::span<char> buffer)
{
    auto [error, size] = co_await m_stream->handle.async_read_some(
        asio::buffer(buffer.data(), buffer.size()), as_tuple(asio::use_awaitable));
    // A pipe whose every writer has closed its end reads as broken.
    if (error == asio::error::broken_pipe)
        error = asio::error::eof;
    co_return ReadResult { error, size };
}

struct ChildProcess::State {
    State(UniqueHandle job_, object_handle process_, stream_handle out, stream_handle err, bool elevated_)
        : job(std::move(job_))
        , process(std::move(process_))
        , elevated(elevated_)
        , stdout_pipe(std::make_unique<Pipe::Stream>(std::move(out)))
        , stderr_pipe(std::make_unique<Pipe::Stream>(std::move(err)))
    {
    }

    ~State()
    {
        // Abandoned: the whole tree goes with its job. A finished run's job is closed without
        // that, leaving what the child started (an installer's own helper) to finish.
        if (!finished)
            end_tree();
    }

    // An elevated child is in no job of ours, and most likely out of our reach: it is asked to end
    // all the same.
    void end_tree()
    {
        TerminateJobObject(job.get(), KILLED_EXIT_CODE);
        if (elevated)
            TerminateProcess(process.native_handle(), KILLED_EXIT_CODE);
    }

    UniqueHandle job;
    object_handle process;
    bool elevated { false };
    bool exited { false };
    bool finished { false };
    std::int32_t exit_code { 0 };
    Pipe stdout_pipe;
    Pipe stderr_pipe;
};

ErrorOr<ChildProcess> ChildProcess::spawn(runtime::Executor executor, std::string const& program,
    std::vector<std::string> const& args, std::optional<NativeWindow> elevation_owner)
{
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    auto job = TRY(make_job());

    // Suspended until it is in its job, so that nothing it starts can escape the job.
    auto spawned = spawn_process(
        { program, args, out.write.get(), err.write.get(), true, false, std::move(elevation_owner) });
    // Our copies of the writing ends go at once, so the streams end when the child's do (at once
    // for an elevated child, which has none).
    out.write.reset();
    err.write.reset();
    if (spawned.is_error())
        return spawned.release_error();
    auto& child = spawned.value();
    auto give_up = [&child](std::error_code error) {
        TerminateProcess(child.process.get(), KILLED_EXIT_CODE);
        return failure(error);
    };
    // A process with more rights than ours cannot be put in our job; it runs already.
    if (!child.elevated) {
        if (!AssignProcessToJobObject(job.get(), child.process.get()))
            return give_up(platform::last_os_error());
        if (ResumeThread(child.thread.get()) == static_cast<DWORD>(-1))
            return give_up(platform::last_os_error());
        child.thread.reset();
    }

    object_handle process(executor);
    stream_handle stdout_handle(executor);
    stream_handle stderr_handle(executor);
    std::error_code error = adopt(stdout_handle, out.read);
    if (!error)
        error = adopt(stderr_handle, err.read);
    if (error) {
        TerminateJobObject(job.get(), KILLED_EXIT_CODE);
        return failure(error);
    }
    error = adopt(process, child.process);
    if (error) {
        TerminateJobObject(job.get(), KILLED_EXIT_CODE);
        return failure(error);
    }
    return ChildProcess(std::make_unique<State>(std::move(job), std::move(process), std::move(stdout_handle),
        std::move(stderr_handle), child.elevated));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

bool ChildProcess::output_hidden() const
{
    return m_state->elevated;
}

Pipe& ChildProcess::stdout_pipe()
{
    return m_state->stdout_pipe;
}

Pipe& ChildProcess::stderr_pipe()
{
    return m_state->stderr_pipe;
}

runtime::Task<ExitStatus> ChildProcess::wait()
{
    auto& state = *m_state;
    if (!state.exited) {
        if (auto error = co_await wait_for(state.process))
            co_return ExitStatus { 0, error };
        DWORD code = 0;
        if (!GetExitCodeProcess(state.process.native_handle(), &code))
            co_return ExitStatus { 0, platform::last_os_error() };
        state.exited = true;
        // Windows' failure codes (0x80070005) are negative as a signed 32-bit number.
        state.exit_code = static_cast<std::int32_t>(code);
    }
    co_return ExitStatus { state.exit_code, {} };
}

void ChildProcess::finish()
{
    auto& state = *m_state;
    if (state.exited)
        state.finished = true;
}

runtime::Task<void> ChildProcess::kill()
{
    auto& state = *m_state;
    if (state.finished)
        co_return;
    state.end_tree();
    // Should this wait fail, the State's destructor still ends the job.
    (void)co_await wait();
    finish();
}

}
