#pragma once

#include <core/Error.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace marl::curated {

// "No such file or directory (os error 2)": the system's text for the error, then its number.
std::string os_error_text(std::error_code error);

// The whole file as bytes. The error is the system's text.
ErrorOr<std::string> read_file(std::filesystem::path const& path);

// Puts `content` in place of the file at `path`: written to a new file in the same folder first
// and renamed over the old one, so a reader sees either the old file or the whole new one, and a
// failed write leaves the old file as it was. The error is the system's text.
ErrorOr<void> replace_file(std::filesystem::path const& path, std::string_view content);

}
