#include <platform/KnownFolders.h>

#include <platform/OsError.h>

#include <cstdlib>
#include <system_error>

namespace marl::platform {

namespace {

// An absolute path from the environment; an unset, empty or relative value names nothing.
std::optional<std::filesystem::path> absolute_path_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

// The XDG base directory rule: the variable when it holds an absolute path, else the default
// folder under the home folder.
ErrorOr<std::filesystem::path> xdg_folder(char const* variable, std::filesystem::path const& under_home)
{
    if (auto base = absolute_path_variable(variable))
        return *base;
    auto home = absolute_path_variable("HOME");
    if (!home)
        return Error::from_string("unknown path", ErrorKind::NotFound);
    return *home / under_home;
}

}

ErrorOr<std::filesystem::path> known_folder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::RoamingAppData:
        return xdg_folder("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData:
        return xdg_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
    }
    return Error::from_string("unknown path", ErrorKind::NotFound);
}

ErrorOr<std::filesystem::path> program_path()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error::from_string(os_error_text(error), ErrorKind::Io);
    return program;
}

}
