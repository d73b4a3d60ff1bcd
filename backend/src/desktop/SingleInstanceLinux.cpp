/*
 * Makes one process per folder the running instance through an flock on a file there, and passes
 * later launches to it over a Unix socket beside that file. acquire() settles the role: the lock's
 * holder binds the socket, and others connect, send their handover and wait briefly for a one-byte
 * answer. serve() then runs serve_loop() on a thread that polls the listener together with an
 * eventfd, which release() signals to end it. The lock outlasts the socket at both ends: it is
 * taken before the socket is created and dropped after the socket is removed.
 */
#include <desktop/SingleInstance.h>

#include <desktop/SingleInstanceLinux.h>
#include <platform/FileDescriptorLinux.h>
#include <platform/KnownFolders.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace marl::desktop {

namespace {

constexpr char ACK = 'k';
// How long a second launch waits for a running instance that holds the lock but is not
// listening yet (it is starting).
constexpr int CONNECT_ATTEMPTS = 20;
constexpr auto CONNECT_PAUSE = std::chrono::milliseconds(50);

// The default argument reads errno at the point of the call, so call this straight after the
// failing system call.
Error system_error(std::string_view what, int error = errno)
{
    return Error::formatted(ErrorKind::Io, "{}: {}", what, std::strerror(error));
}

ErrorOr<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has closed its end into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error("failed to send the handover");
        }
        // send() may take only part of the bytes: after 60 of 100, the next round sends the
        // remaining 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Error timed_out()
{
    return Error::from_string("handover message timed out", ErrorKind::Timeout);
}

// Reads exactly `size` bytes, waiting at most until `deadline` for them.
ErrorOr<void> read_exactly(
    int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    std::size_t done = 0;
    // A size of 0 returns success at once, without a look at the deadline or the socket.
    while (done < size) {
        // The time left is worked out anew each round, so interruptions and partial reads do not
        // extend the wait. It is cut to whole milliseconds, so less than 1 ms left counts as timed
        // out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return timed_out();
        pollfd waiting { fd, POLLIN, 0 };
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return system_error("failed to read the handover");
        }
        if (ready == 0)
            return timed_out();
        // Asking for no more than the missing bytes leaves whatever follows in the socket for the
        // next call, as the header and payload reads need.
        auto got = ::recv(fd, out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return system_error("failed to read the handover");
        }
        // Zero bytes from recv() means that the peer closed its end before the message was
        // complete.
        if (got == 0)
            return Error::from_string("handover message ended early", ErrorKind::Io);
        done += static_cast<std::size_t>(got);
    }
    return {};
}

ErrorOr<sockaddr_un> socket_address(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    // The path needs room for its terminating null: with Linux's 108-byte sun_path, 107 bytes fit
    // and 108 are refused rather than cut to a different path.
    if (text.size() >= sizeof(address.sun_path))
        return Error::formatted("the single-instance socket path {} is too long", text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::optional<std::string> absolute_variable(char const* name)
{
    char const* value = std::getenv(name);
    // An empty value is turned down too, since its first character is the terminating null and not
    // a slash.
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

}

ErrorOr<void> write_handover(int fd, Handover const& handover)
{
    return write_all(fd, encode_handover(handover));
}

ErrorOr<Handover> read_handover(int fd, std::chrono::milliseconds timeout, std::size_t limit)
{
    // One deadline for the whole message: a peer that trickles bytes cannot hold the reader.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char header[HANDOVER_HEADER_SIZE];
    TRY(read_exactly(fd, header, HANDOVER_HEADER_SIZE, deadline));
    auto length = TRY(decode_handover_header(std::string_view(header, HANDOVER_HEADER_SIZE), limit));
    // The payload buffer is allocated only after the header has been decoded against the limit.
    std::string payload(length, '\0');
    TRY(read_exactly(fd, payload.data(), payload.size(), deadline));
    return decode_handover_payload(payload);
}

ErrorOr<void> check_peer_user(int fd, uid_t user)
{
    // The kernel fills in these credentials for a connected Unix socket, so the peer cannot choose
    // what they say.
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return system_error("failed to identify the process at the other end");
    if (credentials.uid != user)
        return Error::from_string("the process at the other end belongs to another user");
    return {};
}

ErrorOr<void> ensure_private_folder(std::filesystem::path const& folder)
{
    // A folder that exists already is no failure here; the checks below decide whether it can be
    // used. Only the last path component is created, so the parent must exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return system_error(fmt::format("failed to create the single-instance folder {}", folder.native()));
    struct stat info { };
    // lstat() does not follow a symbolic link, so a link fails the directory test below even when
    // it points to a folder of this user.
    if (::lstat(folder.c_str(), &info) != 0)
        return system_error(fmt::format("failed to inspect the single-instance folder {}", folder.native()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Error::formatted("the single-instance folder {} is not private to this user", folder.native());
    // Our own folder with looser rights (made by hand, say) is tightened rather than refused.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return system_error(fmt::format("failed to restrict the single-instance folder {}", folder.native()));
    return {};
}

ErrorOr<std::filesystem::path> single_instance_place()
{
    std::filesystem::path folder;
    if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) {
        folder = std::filesystem::path(*runtime) / "marl";
    } else if (auto local = platform::local_folder(); !local.is_error()) {
        // Not the shared temporary folder, where any user could take the name first and so keep
        // the program from starting: under the user's own folder nobody else can create it.
        folder = local.value() / "run";
        std::error_code ignored;
        // An error is ignored here because ensure_private_folder() below fails with its own
        // message if the parent is still not there.
        std::filesystem::create_directories(local.value(), ignored);
    } else {
        folder = std::filesystem::path(absolute_variable("TMPDIR").value_or("/tmp"))
            / fmt::format("marl-{}", ::geteuid());
    }
    TRY(ensure_private_folder(folder));
    return folder;
}

bool runs_elevated()
{
    return false;
}

// Only a Primary has these filled in. The other roles hold an empty State, so release() can use
// m_state without a null check and finds nothing to do.
struct SingleInstance::State {
    std::filesystem::path socket_path;
    platform::FileDescriptor lock;
    platform::FileDescriptor listener;
    platform::FileDescriptor wake;
    std::thread server;
};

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
    std::filesystem::path folder, Handover const& handover)
{
    TRY(ensure_private_folder(folder));
    auto socket_path = folder / "marl.sock";
    auto address = TRY(socket_address(socket_path));

    // The lock belongs to the open file description, so a child program that inherited it could
    // keep the guard taken after this process ends; O_CLOEXEC prevents that. O_NOFOLLOW refuses a
    // symbolic link in the file's place.
    platform::FileDescriptor lock(
        ::open((folder / "marl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return system_error("failed to open the single-instance lock");

    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK, which leads to the handover below.
    // The kernel drops the lock when its holder ends, even by a crash, so the file's mere
    // existence means nothing.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        // Holding the lock, any socket left here is a crashed instance's: replace it.
        ::unlink(socket_path.c_str());
        platform::FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0)
            return system_error("failed to create the single-instance socket");
        if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0)
            return system_error("failed to bind the single-instance socket");
        // Up to this call a later launch's connect() fails, which its retry loop allows for. From
        // here on, launches can queue before serve() has been called.
        if (::listen(listener.get(), 8) != 0)
            return system_error("failed to listen on the single-instance socket");
        platform::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
        if (wake.get() < 0)
            return system_error("failed to create the single-instance wake-up");

        auto state = std::make_unique<State>();
        state->socket_path = std::move(socket_path);
        state->lock = std::move(lock);
        state->listener = std::move(listener);
        state->wake = std::move(wake);
        return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary, std::move(state)));
    }
    if (errno != EWOULDBLOCK)
        return system_error("failed to take the single-instance lock");

    // Any connect() failure is retried: 20 attempts with 50 ms pauses give the instance about one
    // second before this launch goes on as Unguarded.
    for (int attempt = 0; attempt < CONNECT_ATTEMPTS; ++attempt) {
        platform::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connection.get() < 0)
            return system_error("failed to create the single-instance socket");
        if (::connect(connection.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
            std::this_thread::sleep_for(CONNECT_PAUSE);
            continue;
        }
        // The peer is checked before anything is sent, so the working directory and arguments do
        // not go to another user's process. A mismatch fails acquire() rather than leading to
        // another attempt.
        TRY(check_peer_user(connection.get(), ::geteuid()));
        TRY(write_handover(connection.get(), handover));
        // The acknowledgement says the running instance took the message; without it (a busy
        // or hung instance) this launch still ends, as there is a running instance.
        char ack = 0;
        (void)read_exactly(connection.get(), &ack, 1, std::chrono::steady_clock::now() + HANDOVER_TIMEOUT);
        return std::unique_ptr<SingleInstance>(
            new SingleInstance(Role::HandedOver, std::make_unique<State>()));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Unguarded, std::make_unique<State>()));
}

void SingleInstance::serve(std::function<void(Handover)> on_handover)
{
    // Does nothing for the other roles, while a server thread is already attached, or after
    // release() has closed the listener.
    if (m_role != Role::Primary || m_state->server.joinable() || !m_state->listener.is_open())
        return;
    // The thread uses this object through `this`; the destructor joins it through release() before
    // the members go.
    m_state->server = std::thread(
        [this, on_handover = std::move(on_handover)]() mutable { serve_loop(std::move(on_handover)); });
}

void SingleInstance::serve_loop(std::function<void(Handover)> on_handover)
{
    while (true) {
        pollfd waiting[2] = { { m_state->listener.get(), POLLIN, 0 }, { m_state->wake.get(), POLLIN, 0 } };
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake-up is looked at first, so once release() has signalled it, a connection waiting
        // at the same moment is not accepted.
        if (waiting[1].revents != 0)
            return;
        platform::FileDescriptor connection(
            ::accept4(m_state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0)
            continue;
        // A caller that fails this check or sends a bad message is dropped without an answer, and
        // the loop goes on to the next one.
        if (check_peer_user(connection.get(), ::geteuid()).is_error())
            continue;
        auto handover = read_handover(connection.get());
        if (handover.is_error())
            continue;
        (void)write_all(connection.get(), std::string_view(&ACK, 1));
        // The answer has gone out by now, so the launch need not wait for the callback. The next
        // connection is accepted only after the callback returns.
        on_handover(handover.release_value());
    }
}

// Can be called again, as the destructor does after an explicit release: closed descriptors and a
// joined thread are skipped. It must not be called from on_handover, which runs on the very thread
// joined here.
void SingleInstance::release()
{
    auto& state = *m_state;
    // Nothing reads the eventfd, so it stays readable and the server thread sees it even if it is
    // inside the callback at this moment.
    if (state.wake.is_open()) {
        std::uint64_t one = 1;
        (void)!::write(state.wake.get(), &one, sizeof(one));
    }
    // The join comes before any descriptor is closed, because the loop still polls the listener
    // and the wake-up until it returns.
    if (state.server.joinable())
        state.server.join();
    // The socket goes before the lock, so that whoever takes the lock next finds no socket of ours.
    if (state.listener.is_open()) {
        state.listener.reset();
        ::unlink(state.socket_path.c_str());
    }
    state.wake.reset();
    // The lock file itself stays in the folder. If it were deleted, one process could hold a lock
    // on the old file while another locked a new one of the same name.
    state.lock.reset();
}

}
