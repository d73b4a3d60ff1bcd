#pragma once

#include <commands/Context.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marl::commands {

// The tray tooltip for a number of pending updates.
std::string update_count_tooltip(std::uint32_t count);

// A chosen file as text, or none when its path is not valid UTF-8: a path with U+FFFD in place
// of its bytes would name a file that does not exist.
std::optional<std::string> chosen_path_text(std::optional<std::string> const& chosen);

runtime::Task<ErrorOr<std::string>> set_update_count(Context context);
runtime::Task<ErrorOr<std::string>> notify(Context context);
runtime::Task<ErrorOr<std::string>> pick_installer(Context context);

// Opens the file dialog with one filter and answers the chosen path as a JSON string, or null.
runtime::Task<std::string> pick_file(std::shared_ptr<AppHandle> app, FileFilter filter);

}
