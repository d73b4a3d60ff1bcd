#pragma once

#include <core/AppHandle.h>

#include <functional>
#include <string>
#include <string_view>

struct _GtkWindow;

namespace marl::shell {

// A glob that matches the extension in any letter case, as file names on the target system do:
// "exe" gives "*.[eE][xX][eE]".
std::string extension_pattern(std::string_view extension);

// Main thread. Shows the system's open-file dialog with the one filter over `owner` (may be
// null), for one file, and calls `done` exactly once: the chosen file's path, or none when the
// dialog was cancelled or the choice is not a local file.
void show_open_file_dialog(_GtkWindow* owner, FileFilter filter, std::function<void(FileDialogAnswer)> done);

}
