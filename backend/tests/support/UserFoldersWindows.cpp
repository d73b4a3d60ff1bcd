/*
 * Redirects the per-user folders by setting APPDATA and LOCALAPPDATA. Nothing is put back here, so
 * the changes last in the process.
 */
#include <support/UserFolders.h>

#include <core/Utf8.h>
#include <support/ScopedVariable.h>

namespace marl::testing {

namespace {

char const* variable_of(platform::KnownFolder folder)
{
    return folder == platform::KnownFolder::RoamingAppData ? "APPDATA" : "LOCALAPPDATA";
}

}

void use_user_folders(std::filesystem::path const& root)
{
    set_user_folder(platform::KnownFolder::RoamingAppData, root / "config");
    set_user_folder(platform::KnownFolder::LocalAppData, root / "data");
}

void set_user_folder(platform::KnownFolder folder, std::filesystem::path const& path)
{
    // Taken as UTF-8, because string() would convert to the system's code page and could lose
    // characters.
    auto text = path.u8string();
    set_variable(variable_of(folder), std::string(text.begin(), text.end()));
}

bool forget_user_folder(platform::KnownFolder)
{
    return false;
}

}
