#pragma once

#include <core/Error.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace marl::platform {

// What a second launch hands to the running instance.
struct Handover {
    std::string working_directory;
    // The program's own path first.
    std::vector<std::string> arguments;

    bool operator==(Handover const&) const = default;
};

// The wire form: "MARL", the payload's length as 4 bytes little-endian, then the payload: the
// working directory and each argument, every one followed by a NUL byte (none of them can hold
// one). The running instance reads at most MAX_HANDOVER_BYTES of payload.
constexpr std::size_t MAX_HANDOVER_BYTES = 256 * 1024;
constexpr auto HANDOVER_TIMEOUT = std::chrono::milliseconds(2000);

std::string encode_handover(Handover const& handover);
// Writes the whole message; fails with the system's error text.
ErrorOr<void> write_handover(int fd, Handover const& handover);
// Reads one message, giving up after `timeout` without a byte. Fails with "not a handover
// message", "handover message too large", "handover message ended early", "handover message
// timed out", "malformed handover message", or the system's error text.
ErrorOr<Handover> read_handover(
    int fd, std::chrono::milliseconds timeout = HANDOVER_TIMEOUT, std::size_t limit = MAX_HANDOVER_BYTES);

// Whether the process at the other end of the connected Unix socket runs as `user`. Fails with
// "the process at the other end belongs to another user" otherwise.
ErrorOr<void> check_peer_user(int fd, uid_t user);

// The folder of the guard's lock and socket: "marl" under $XDG_RUNTIME_DIR, else "marl-{uid}"
// in the temporary folder. Created with mode 0700 when missing; it must be a folder (not a link)
// of this user, which nobody else may enter.
ErrorOr<std::filesystem::path> single_instance_folder();
ErrorOr<void> ensure_private_folder(std::filesystem::path const& folder);

// The single-instance guard: a lock file and a Unix socket in a private folder. The first
// instance holds the lock for its whole life and listens on the socket; a later launch finds
// the lock taken, hands its working directory and arguments over the socket and ends.
class SingleInstance {
public:
    enum class Role {
        // This process is the running instance.
        Primary,
        // Another instance runs and has taken this launch's handover; this process ends.
        HandedOver,
        // Another instance holds the lock but does not listen yet: go on without a guard.
        Unguarded,
    };

    static ErrorOr<std::unique_ptr<SingleInstance>> acquire(
        std::filesystem::path folder, Handover const& handover);
    ~SingleInstance();

    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;

    Role role() const { return m_role; }

    // Primary only: serves later launches on a thread of its own, one at a time. Each caller is
    // checked to run as this user and its message read with a size cap and a time limit; only
    // then is `on_handover` called, on that thread.
    void serve(std::function<void(Handover)> on_handover);

    // Gives the guard up (before the program starts itself again): stops serving, removes the
    // socket and drops the lock.
    void release();

private:
    explicit SingleInstance(Role role);
    void serve_loop(std::function<void(Handover)> on_handover);

    Role m_role;
    std::filesystem::path m_socket_path;
    int m_lock_fd { -1 };
    int m_listen_fd { -1 };
    int m_wake_fd { -1 };
    std::thread m_server;
};

}
