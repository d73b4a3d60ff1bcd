#pragma once

#include <core/Error.h>
#include <records/Source.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marl::icons {

// A miss marker younger than this keeps an app off the network: 30 days.
constexpr std::uint64_t MISS_MARKER_LIFETIME_SECONDS = 2'592'000;

// The id with every character that is neither alphabetic nor a number replaced by one "_", so no
// id can name a file outside the cache folder ("extras/vscode" becomes "extras_vscode").
std::string icon_file_key(std::string_view id);

// The cache folder, "icons" in the local folder, neither created nor looked at. None when the
// system names no local folder.
std::optional<std::filesystem::path> icon_cache_folder();

// "{source}_{key}.img" and "{source}_{key}.none" in the cache folder. Forming a path creates the
// folder and its parents (a failure is ignored: every file operation then fails the same way).
std::optional<std::filesystem::path> icon_cache_path(records::Source source, std::string_view id);
std::optional<std::filesystem::path> icon_miss_path(records::Source source, std::string_view id);

// The image file's whole content when it holds one byte or more; none when it is missing,
// unreadable or empty.
std::optional<std::string> read_cached_image(std::filesystem::path const& path);

// Whether the image file is missing or empty, by its attributes alone.
bool cached_image_missing(std::filesystem::path const& path);

// Write through a temporary file in the same folder and a rename, so a reader never sees a
// partly written file and a torn write never becomes a one-byte "hit". Errors are ignored.
void write_cached_image(std::filesystem::path const& path, std::string_view bytes);
void write_miss_marker(std::filesystem::path const& path);
// A missing marker and every error are ignored.
void remove_miss_marker(std::filesystem::path const& path);

// Whole seconds since 1970-01-01 00:00 UTC; none while the clock reads before then.
std::optional<std::uint64_t> unix_seconds_now();

// A marker's content: the time stamp in decimal digits, "0" before 1970.
std::string miss_marker_text(std::optional<std::uint64_t> now);

// Whether a marker holding `content` is fresh at `now` (none: before 1970, when every marker that
// parses is fresh). Content that is not valid UTF-8 or not a number is stale; a stamp in the
// future counts as age 0.
bool miss_marker_fresh_at(std::string_view content, std::optional<std::uint64_t> now);

// Whether the marker file at `path` was written less than 30 days ago; missing or unreadable
// markers are stale.
bool miss_marker_fresh(std::filesystem::path const& path);

// The image type named by the bytes alone: PNG, JPEG, GIF, ICO or SVG, else "image/png".
std::string_view image_type(std::string_view bytes);

// "data:{type};base64,{bytes}".
std::string image_data_url(std::string_view bytes);

// Removes the cache folder with everything in it. A missing folder, or no local folder at all,
// is success; otherwise the system's error as "{message} (os error {number})".
ErrorOr<void> clear_icon_dir();

}
