#pragma once

#include <core/Error.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace marl::platform {

// The application identifier that names the program's per-user folders.
constexpr std::string_view APP_IDENTIFIER = "marl";

// The per-user folders of the program: the roaming one for the user's settings and catalogs, the
// local one for downloads and caches. Each call asks the system afresh and creates nothing. Fails
// with "unknown path" when the system cannot name the folder.
ErrorOr<std::filesystem::path> roaming_folder();
ErrorOr<std::filesystem::path> local_folder();

// The folder that holds the program's own read-only files beside it; none when it cannot be named.
std::optional<std::filesystem::path> resource_folder();

// What the system itself names, of which the program's folders above are made.
enum class KnownFolder {
    // Windows' roaming application data; on Linux the XDG configuration folder.
    RoamingAppData,
    // Windows' local application data; on Linux the XDG data folder.
    LocalAppData,
};

// The system's folder, without the program's identifier. Fails with "unknown path" when the
// system cannot name it, or names no absolute path.
ErrorOr<std::filesystem::path> known_folder(KnownFolder folder);

// The running program's own file, as an absolute path. The error's message is the system's text.
ErrorOr<std::filesystem::path> program_path();

}
