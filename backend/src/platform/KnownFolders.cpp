#include <platform/KnownFolders.h>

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
ErrorOr<std::filesystem::path> app_folder(char const* variable, std::filesystem::path const& under_home)
{
    auto base = absolute_path_variable(variable);
    if (!base) {
        auto home = absolute_path_variable("HOME");
        if (!home)
            return Error::from_string("unknown path", ErrorKind::NotFound);
        base = *home / under_home;
    }
    return *base / APP_IDENTIFIER;
}

}

ErrorOr<std::filesystem::path> roaming_folder()
{
    return app_folder("XDG_CONFIG_HOME", ".config");
}

ErrorOr<std::filesystem::path> local_folder()
{
    return app_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> resource_folder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path())
        return std::nullopt;
    return program.parent_path();
}

}
