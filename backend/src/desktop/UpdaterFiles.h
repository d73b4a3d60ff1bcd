#pragma once

#include <core/Error.h>

#include <filesystem>
#include <string_view>

// What the updater needs of the system to keep and run a downloaded installer.
namespace marl::desktop::detail {

// The installer's file name in that folder: the system runs it by its name ("installer.exe" on
// Windows).
std::string_view installer_file_name();

// A fresh folder only this user can enter, so that nobody can swap the checked installer before
// it runs (on Windows administrators may read it too: the installer asks for their rights, which
// another administrator's account may give it). Fails with "failed to create a folder for the update: {}".
ErrorOr<std::filesystem::path> private_download_folder();

// Creates `file` (which must not exist yet) as an executable only this user may change (and run;
// on Windows administrators may read and run it too), holding `bytes`. Fails with "failed to save the update:
// {}".
ErrorOr<void> write_executable(std::filesystem::path const& file, std::string_view bytes);

}
