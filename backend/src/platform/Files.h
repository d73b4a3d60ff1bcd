#pragma once

#include <core/Error.h>
#include <platform/OsError.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace marl::platform {

// For a file whose size the caller does not bound (a cached image).
constexpr std::size_t NO_SIZE_LIMIT = std::numeric_limits<std::size_t>::max();

// The whole of a regular file as bytes. Anything else (a folder, a FIFO, a device) is refused
// without being read, so a read never blocks on a pipe nor runs on without end. A file of more
// than `max_bytes` bytes, or a path holding a NUL character (which the system would cut short and
// so open another file), is an error too. The error's message is the system's text ("{} (os error
// {})") where there is one; a missing file is ErrorKind::NotFound.
// A path as UTF-8 text, for messages and command lines: on Windows path::string() would take the
// ANSI code page, and native() is UTF-16.
std::string path_text(std::filesystem::path const& path);
// The path that `text` (UTF-8) names, read back as path_text wrote it.
std::filesystem::path path_from_text(std::string_view text);

ErrorOr<std::string> read_file(std::filesystem::path const& path, std::size_t max_bytes);

// Who may read a file the program writes.
enum class FileAccess {
    // Everyone who may enter its folder (0644 on Linux).
    Shared,
    // Its owner only (0600 on Linux, on Windows a protected DACL for this user alone), for what
    // another user must not read.
    OwnerOnly,
};

// Puts `bytes` in place of the file at `path` (its folder must exist), durably: written to a new
// file with a short name in the same folder, flushed to disk, renamed over `path`, and the folder
// flushed too. A reader sees the old file or the whole new one, never a part, and a failed write
// leaves the old file as it was. The new file gets `access`. The error's message is the system's
// text.
ErrorOr<void> replace_file(
    std::filesystem::path const& path, std::string_view bytes, FileAccess access = FileAccess::Shared);

// Removes the file at `path`. Anything else there (a folder) is left alone and is an error. The
// error's message is the system's text; a missing file is ErrorKind::NotFound.
ErrorOr<void> remove_file(std::filesystem::path const& path);

// How old a temporary file of replace_file's must be to count as left by a write that never ended
// (the program killed midway): far longer than any write takes, so a running write keeps its file.
constexpr std::chrono::minutes STALE_TEMPORARY_AGE { 10 };

// Removes the temporary files of replace_file's that are older than STALE_TEMPORARY_AGE from
// `folder` (not from the folders below it). Only regular files named as replace_file names its
// temporary files are removed; nothing else is touched. Failures are ignored.
void remove_stale_temporary_files(std::filesystem::path const& folder);

namespace detail {

// The name of replace_file's temporary file, its X's replaced by letters and digits. Short on
// purpose: the final name may be as long as the file system allows, and the temporary one must
// fit too.
constexpr std::string_view TEMPORARY_NAME = ".marl-XXXXXX";

}

}
