#pragma once

// The Linux guard's own pieces, for its tests: a lock and a Unix socket in a private folder.

#include <core/Error.h>
#include <desktop/Handover.h>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace marl::desktop {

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

// Creates the folder with mode 0700 when missing; it must be a folder (not a link) of this user,
// which nobody else may enter. single_instance_place() names "marl" under $XDG_RUNTIME_DIR, else
// "run" in the program's local folder, and only when that cannot be named "marl-{uid}" under
// $TMPDIR or /tmp.
ErrorOr<void> ensure_private_folder(std::filesystem::path const& folder);

}
