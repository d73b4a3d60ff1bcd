#pragma once

#include <platform/KnownFolders.h>

#include <filesystem>

namespace marl::testing {

// Points the program's per-user folders into `root` for the test: the roaming one at root/config,
// the local one at root/data (the program's identifier below each).
void use_user_folders(std::filesystem::path const& root);

// Points one of the system's folders at `path`, which may name a file or a loop: the faults that
// the tests put there.
void set_user_folder(platform::KnownFolder folder, std::filesystem::path const& path);

// Makes the system name no such folder. False where it always names one (Windows has its known
// folders whatever the environment says), and the case does not apply there.
[[nodiscard]] bool forget_user_folder(platform::KnownFolder folder);

}
