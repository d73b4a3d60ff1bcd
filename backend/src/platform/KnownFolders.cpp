/*
 * Appends the program's identifier to the per-user folders the system names, passing a failure on
 * to the caller, and takes the resource folder from the running program's path.
 */
#include <platform/KnownFolders.h>

namespace marl::platform {

ErrorOr<std::filesystem::path> roaming_folder()
{
    return TRY(known_folder(KnownFolder::RoamingAppData)) / APP_IDENTIFIER;
}

ErrorOr<std::filesystem::path> local_folder()
{
    return TRY(known_folder(KnownFolder::LocalAppData)) / APP_IDENTIFIER;
}

std::optional<std::filesystem::path> resource_folder()
{
    auto program = program_path();
    if (program.is_error() || !program.value().has_parent_path())
        return std::nullopt;
    return program.value().parent_path();
}

}
