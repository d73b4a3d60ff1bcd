#pragma once

#include <core/AppHandle.h>
#include <shell/UiThread.h>

#include <functional>
#include <string>
#include <vector>

namespace marl::shell {

// The dialog's pattern for the filter's extensions: "*.exe;*.msi". The system matches it in any
// letter case, as it does file names.
std::wstring extension_patterns(std::vector<std::string> const& extensions);

// Main thread, in a single-threaded COM apartment. Shows the system's open-file dialog with the
// one filter, for one existing file of the file system, and calls `done` exactly once: the
// file's path as UTF-8, or none when the dialog was cancelled or could not be shown. Owned by
// `owner` (an HWND) when there is one; without an owner (the page in the browser) the dialog
// is brought to the front once it shows. Modal: it returns once the dialog has closed, and the
// thread's posted work runs meanwhile.
void show_open_file_dialog(
    void* owner, FileFilter const& filter, UiThread const& ui, std::function<void(FileDialogAnswer)> done);

}
