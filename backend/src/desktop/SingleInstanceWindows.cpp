#include <desktop/SingleInstance.h>

#include <desktop/SingleInstanceWindows.h>
#include <platform/OsError.h>
#include <platform/SecurityWindows.h>
#include <platform/UniqueHandleWindows.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace marl::desktop {

// The Win32 helpers below this layer (handles, security, error texts, UTF-16).
using namespace platform;

namespace {

constexpr char ACK = 'k';
// The answer to an elevated launch from an instance without those rights: it makes way, unless an
// operation runs there.
constexpr char MAKING_WAY = 'w';
// How long a second launch waits for a running instance that holds the mutex but has no pipe yet
// (it is starting).
constexpr int CONNECT_ATTEMPTS = 20;
// How often a launch starts again when the instance it hands over to ends meanwhile.
constexpr int ACQUIRE_ROUNDS = 5;
constexpr auto CONNECT_PAUSE = std::chrono::milliseconds(50);
// How long an elevated launch waits for the instance it asked to make way: long enough for that
// instance to save its state and end on a busy machine.
constexpr auto MAKE_WAY_TIMEOUT = std::chrono::seconds(20);
constexpr DWORD PIPE_BUFFER = 64 * 1024;

using Clock = std::chrono::steady_clock;

Error system_error(std::string_view what, DWORD error = GetLastError())
{
    return Error::formatted(ErrorKind::Io, "{}: {}", what,
        os_error_text(std::error_code(static_cast<int>(error), std::system_category())));
}

Error timed_out()
{
    return Error::from_string("handover message timed out", ErrorKind::Timeout);
}

Error ended_early()
{
    return Error::from_string("handover message ended early", ErrorKind::Io);
}

// Whether the process with `pid` (at the other end of the pipe) runs as `user`.
ErrorOr<void> check_process_user(ULONG pid, std::vector<std::uint8_t> const& user)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.is_open())
        return system_error("failed to identify the process at the other end");
    auto other = process_user(process.get());
    if (other.is_error())
        return Error::formatted("failed to identify the process at the other end: {}", other.error().message);
    if (other.value() != user)
        return Error::from_string("the process at the other end belongs to another user");
    return {};
}

// Whether the caller with `pid` may hand a launch over: it runs as `user`, or this process may not
// look at it at all. The latter is this user's elevated launch met by an instance without those
// rights, whose token is closed to it; the pipe's rights, which admit this user alone, have
// vouched for such a caller already.
bool admits_caller(ULONG pid, std::vector<std::uint8_t> const& user)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.is_open())
        return GetLastError() == ERROR_ACCESS_DENIED;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token))
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(token);
    return !check_process_user(pid, user).is_error();
}

std::wstring mutex_name(std::wstring const& name)
{
    return L"Local\\" + name;
}

std::wstring pipe_name(std::wstring const& name)
{
    return L"\\\\.\\pipe\\" + name;
}

// One overlapped operation on the pipe, waited for until `deadline` or until `stop` is set;
// either cancels it. A message longer than the buffer still counts as read: the rest follows.
enum class Outcome { Done, Failed, TimedOut, Stopped };

struct Transfer {
    Outcome outcome;
    DWORD bytes { 0 };
    DWORD error { ERROR_SUCCESS };
};

// No deadline: wait until the operation ends or `stop` is set.
Transfer finish(
    HANDLE pipe, OVERLAPPED& overlapped, BOOL started, std::optional<Clock::time_point> deadline, HANDLE stop)
{
    DWORD bytes = 0;
    if (started)
        return { Outcome::Done, GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) ? bytes : 0 };
    auto error = GetLastError();
    if (error == ERROR_MORE_DATA) {
        GetOverlappedResult(pipe, &overlapped, &bytes, FALSE);
        return { Outcome::Done, bytes, ERROR_MORE_DATA };
    }
    if (error != ERROR_IO_PENDING)
        return { Outcome::Failed, 0, error };
    DWORD timeout = INFINITE;
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = left > 0 ? static_cast<DWORD>(left) : 0;
    }
    HANDLE waits[2] = { overlapped.hEvent, stop };
    auto waited = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeout);
    if (waited != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
        return { waited == WAIT_OBJECT_0 + 1 ? Outcome::Stopped : Outcome::TimedOut, 0,
            ERROR_OPERATION_ABORTED };
    }
    if (GetOverlappedResult(pipe, &overlapped, &bytes, FALSE))
        return { Outcome::Done, bytes };
    error = GetLastError();
    if (error == ERROR_MORE_DATA)
        return { Outcome::Done, bytes, ERROR_MORE_DATA };
    return { Outcome::Failed, 0, error };
}

class Event {
public:
    Event()
        : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    HANDLE get() const { return m_handle.get(); }
    bool is_open() const { return m_handle.is_open(); }

private:
    UniqueHandle m_handle;
};

OVERLAPPED overlapped_with(Event const& event)
{
    OVERLAPPED overlapped {};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    return overlapped;
}

// Reads exactly `size` bytes of one message, at most until `deadline`. The message must not end
// before they are read.
ErrorOr<void> read_exactly(
    HANDLE pipe, char* out, std::size_t size, Clock::time_point deadline, HANDLE stop = nullptr)
{
    Event event;
    if (!event.is_open())
        return system_error("failed to read the handover");
    std::size_t done = 0;
    while (done < size) {
        auto overlapped = overlapped_with(event);
        auto started = ReadFile(pipe, out + done, static_cast<DWORD>(size - done), nullptr, &overlapped);
        auto read = finish(pipe, overlapped, started, deadline, stop);
        if (read.outcome == Outcome::TimedOut || read.outcome == Outcome::Stopped)
            return timed_out();
        if (read.outcome == Outcome::Failed) {
            if (read.error == ERROR_BROKEN_PIPE || read.error == ERROR_PIPE_NOT_CONNECTED)
                return ended_early();
            return system_error("failed to read the handover", read.error);
        }
        done += read.bytes;
        // The whole message is read, yet bytes are missing.
        if (done < size && read.error != ERROR_MORE_DATA)
            return ended_early();
    }
    return {};
}

ErrorOr<void> write_all(HANDLE pipe, std::string_view bytes, Clock::time_point deadline)
{
    Event event;
    if (!event.is_open())
        return system_error("failed to send the handover");
    auto overlapped = overlapped_with(event);
    auto started = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    auto written = finish(pipe, overlapped, started, deadline, nullptr);
    if (written.outcome == Outcome::TimedOut)
        return timed_out();
    if (written.outcome != Outcome::Done || written.bytes != bytes.size())
        return system_error("failed to send the handover", written.error);
    return {};
}

ErrorOr<Handover> read_handover(HANDLE pipe, HANDLE stop)
{
    // One deadline for the whole message: a peer that trickles bytes cannot hold the reader.
    auto deadline = Clock::now() + HANDOVER_TIMEOUT;
    char header[HANDOVER_HEADER_SIZE];
    TRY(read_exactly(pipe, header, HANDOVER_HEADER_SIZE, deadline, stop));
    auto length
        = TRY(decode_handover_header(std::string_view(header, HANDOVER_HEADER_SIZE), MAX_HANDOVER_BYTES));
    std::string payload(length, '\0');
    TRY(read_exactly(pipe, payload.data(), payload.size(), deadline, stop));
    return decode_handover_payload(payload);
}

}

std::wstring single_instance_object_name(std::filesystem::path const& place)
{
    std::wstring name = place.native();
    for (auto& unit : name) {
        bool plain = (unit >= L'0' && unit <= L'9') || (unit >= L'A' && unit <= L'Z')
            || (unit >= L'a' && unit <= L'z') || unit == L'-' || unit == L'_' || unit == L'.';
        if (!plain)
            unit = L'_';
    }
    return name;
}

bool runs_elevated()
{
    auto elevated = process_is_elevated(GetCurrentProcess());
    return !elevated.is_error() && elevated.value();
}

ErrorOr<std::filesystem::path> single_instance_place()
{
    auto user = TRY(process_user(GetCurrentProcess()));
    auto sid = TRY(sid_text(user));
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return system_error("failed to read this process's session");
    return std::filesystem::path(L"marl-" + sid + L"-" + std::to_wstring(session));
}

struct SingleInstance::State {
    std::vector<std::uint8_t> user;
    bool elevated { false };
    UniqueHandle mutex;
    UniqueHandle pipe;
    UniqueHandle stop;
    std::thread server;
};

namespace {

enum class HandoverOutcome {
    // The running instance took the message, or holds the pipe without answering (busy or hung):
    // either way there is a running instance.
    Taken,
    // The running instance took an elevated launch's message and makes way for it if it can.
    MakingWay,
    // The pipe is another user's, or its server cannot be told apart from one: nothing is handed
    // to it.
    NotOurs,
    // The pipe went away before the instance acknowledged the message: it ended meanwhile.
    InstanceGone,
    // No pipe came while the mutex was there.
    NoPipe,
};

// Hands the launch over to the instance serving `pipe_path`.
ErrorOr<HandoverOutcome> hand_over(
    std::wstring const& pipe_path, std::vector<std::uint8_t> const& user, Handover const& handover)
{
    for (int attempt = 0; attempt < CONNECT_ATTEMPTS; ++attempt) {
        // Identification only: the running instance may learn who calls, never act as this user.
        UniqueHandle connection(CreateFileW(pipe_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
            OPEN_EXISTING, FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!connection.is_open()) {
            // Busy with another launch: wait for it to be free; not there yet: the instance starts.
            if (GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeW(pipe_path.c_str(), static_cast<DWORD>(CONNECT_PAUSE.count()));
            else
                std::this_thread::sleep_for(CONNECT_PAUSE);
            continue;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!SetNamedPipeHandleState(connection.get(), &mode, nullptr, nullptr))
            return system_error("failed to set up the single-instance pipe");
        ULONG server = 0;
        if (!GetNamedPipeServerProcessId(connection.get(), &server))
            return system_error("failed to identify the process at the other end");
        if (check_process_user(server, user).is_error())
            return HandoverOutcome::NotOurs;
        // This launch was started by the user, so it may bring a window forward; the running
        // instance may not, unless it is handed that right.
        AllowSetForegroundWindow(server);
        auto deadline = Clock::now() + HANDOVER_TIMEOUT;
        TRY(write_all(connection.get(), encode_handover(handover), deadline));
        char ack = 0;
        auto acknowledged = read_exactly(connection.get(), &ack, 1, Clock::now() + HANDOVER_TIMEOUT);
        if (!acknowledged.is_error())
            return ack == MAKING_WAY ? HandoverOutcome::MakingWay : HandoverOutcome::Taken;
        if (acknowledged.error().kind == ErrorKind::Timeout)
            return HandoverOutcome::Taken;
        return HandoverOutcome::InstanceGone;
    }
    return HandoverOutcome::NoPipe;
}

// Waits until nobody holds the mutex any more: the instance that makes way has ended.
bool wait_until_gone(std::wstring const& mutex_path)
{
    auto deadline = Clock::now() + MAKE_WAY_TIMEOUT;
    while (Clock::now() < deadline) {
        UniqueHandle held(OpenMutexW(SYNCHRONIZE, FALSE, mutex_path.c_str()));
        if (!held.is_open() && GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        held = {};
        std::this_thread::sleep_for(CONNECT_PAUSE);
    }
    return false;
}

Error not_made_way()
{
    return Error::from_string("Marl is already running without administrator rights and did not make way: an "
                              "operation may still be running there. Once it has finished, start Marl as "
                              "administrator again.",
        ErrorKind::Io);
}

Error not_answered()
{
    return Error::from_string(
        "Marl is already running, but it did not take this launch over; try again in a moment.",
        ErrorKind::Io);
}

}

SingleInstance::SingleInstance(Role role, std::unique_ptr<State> state)
    : m_role(role)
    , m_state(std::move(state))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

ErrorOr<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    std::filesystem::path place, Handover const& handover)
{
    auto name = single_instance_object_name(place);
    auto user = TRY(process_user(GetCurrentProcess()));
    auto security = PrivateSecurity::create(user);
    if (security.is_error())
        return Error::formatted(
            "failed to make the single-instance guard private: {}", security.error().message);

    // The mutex's existence is the guard: whoever makes it is the running instance. It lives as
    // long as a handle to it is open.
    auto mutex_path = mutex_name(name);
    auto pipe_path = pipe_name(name);
    for (int round = 1;; ++round) {
        UniqueHandle mutex(CreateMutexW(security->attributes(), FALSE, mutex_path.c_str()));
        auto error = GetLastError();
        auto created = mutex.is_open() && error != ERROR_ALREADY_EXISTS;
        // A mutex of that name that this user may not open is someone else's: its pipe is checked
        // below.
        if (!mutex.is_open() && error != ERROR_ACCESS_DENIED)
            return system_error("failed to create the single-instance mutex", error);

        if (created) {
            // The first instance of the pipe: a later launch can connect as soon as it exists. A
            // remote caller is refused by the system, any other user by the pipe's rights.
            UniqueHandle pipe(CreateNamedPipeW(pipe_path.c_str(),
                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                PIPE_BUFFER, PIPE_BUFFER, 0, security->attributes()));
            if (!pipe.is_open()) {
                auto pipe_error = GetLastError();
                // Pipe names are the whole machine's: another user who took this one first
                // cannot keep Marl from starting, only from being guarded.
                if (pipe_error == ERROR_ACCESS_DENIED || pipe_error == ERROR_PIPE_BUSY)
                    return std::unique_ptr<SingleInstance>(
                        new SingleInstance(Role::Unguarded, std::make_unique<State>()));
                return system_error("failed to create the single-instance pipe", pipe_error);
            }
            UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (!stop.is_open())
                return system_error("failed to create the single-instance wake-up");
            auto state = std::make_unique<State>();
            state->user = std::move(user);
            state->elevated = handover.elevated;
            state->mutex = std::move(mutex);
            state->pipe = std::move(pipe);
            state->stop = std::move(stop);
            return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary, std::move(state)));
        }

        auto handed_over = TRY(hand_over(pipe_path, user, handover));
        if (handed_over == HandoverOutcome::Taken)
            return std::unique_ptr<SingleInstance>(
                new SingleInstance(Role::HandedOver, std::make_unique<State>()));
        if (handed_over == HandoverOutcome::NoPipe || handed_over == HandoverOutcome::NotOurs)
            return std::unique_ptr<SingleInstance>(
                new SingleInstance(Role::Unguarded, std::make_unique<State>()));
        // Its own handle on the mutex goes first, or the mutex would outlive that instance.
        mutex = {};
        if (handed_over == HandoverOutcome::MakingWay) {
            if (!wait_until_gone(mutex_path))
                return not_made_way();
            // The guard is free: the next round takes it, unless another launch came first.
            round = 0;
            continue;
        }
        // The running instance ended while this launch was handing over (a quit just before it),
        // or it would not take the launch: this launch tries again from the start, and says so
        // once the rounds are spent rather than end as if handed over.
        if (round == ACQUIRE_ROUNDS)
            return not_answered();
        std::this_thread::sleep_for(CONNECT_PAUSE);
    }
}

void SingleInstance::serve(std::function<void(Handover)> on_handover)
{
    if (m_role != Role::Primary || m_state->server.joinable() || !m_state->pipe.is_open())
        return;
    m_state->server = std::thread(
        [this, on_handover = std::move(on_handover)]() mutable { serve_loop(std::move(on_handover)); });
}

void SingleInstance::serve_loop(std::function<void(Handover)> on_handover)
{
    auto pipe = m_state->pipe.get();
    auto stop = m_state->stop.get();
    Event event;
    if (!event.is_open())
        return;
    while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
        auto overlapped = overlapped_with(event);
        auto started = ConnectNamedPipe(pipe, &overlapped);
        // A caller that came before the call is connected already.
        bool connected = !started && GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected) {
            auto connect = finish(pipe, overlapped, started, std::nullopt, stop);
            if (connect.outcome == Outcome::Stopped)
                return;
            connected = connect.outcome == Outcome::Done;
        }
        std::optional<Handover> taken;
        ULONG client = 0;
        if (connected && GetNamedPipeClientProcessId(pipe, &client) && admits_caller(client, m_state->user)) {
            auto handover = read_handover(pipe, stop);
            if (!handover.is_error()) {
                // Two launches with the same rights are equals.
                handover->elevated = handover->elevated && !m_state->elevated;
                auto answer = handover->elevated ? MAKING_WAY : ACK;
                (void)write_all(pipe, std::string_view(&answer, 1), Clock::now() + HANDOVER_TIMEOUT);
                taken = handover.release_value();
                // Disconnecting drops what the caller has not read yet: wait until it closes its end.
                char rest = 0;
                (void)read_exactly(pipe, &rest, 1, Clock::now() + HANDOVER_TIMEOUT, stop);
            }
        }
        DisconnectNamedPipe(pipe);
        if (taken)
            on_handover(std::move(*taken));
        // A pipe that keeps failing to connect must not turn this loop into a busy one.
        else if (!connected)
            WaitForSingleObject(stop, static_cast<DWORD>(CONNECT_PAUSE.count()));
    }
}

void SingleInstance::release()
{
    auto& state = *m_state;
    if (state.stop.is_open())
        SetEvent(state.stop.get());
    if (state.server.joinable())
        state.server.join();
    // The pipe goes before the mutex, so that whoever takes the mutex next finds no pipe of ours.
    state.pipe.reset();
    state.stop.reset();
    state.mutex.reset();
}

}
