/*
 * Redirects the per-user folders through the XDG variables, and moves HOME along with them so that
 * lookups through it also land below the test's root. Nothing is put back here: the changes last
 * in the process until the variables are set again.
 */
#include <support/UserFolders.h>

#include <support/ScopedVariable.h>

namespace marl::testing {

namespace {

char const* variable_of(platform::KnownFolder folder)
{
    return folder == platform::KnownFolder::RoamingAppData ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
}

}

void use_user_folders(std::filesystem::path const& root)
{
    set_variable("HOME", (root / "home").string());
    set_variable("XDG_CONFIG_HOME", (root / "config").string());
    set_variable("XDG_DATA_HOME", (root / "data").string());
}

void set_user_folder(platform::KnownFolder folder, std::filesystem::path const& path)
{
    set_variable(variable_of(folder), path.string());
}

bool forget_user_folder(platform::KnownFolder folder)
{
    // Without its variable the folder would be found below the home folder.
    set_variable(variable_of(folder), std::nullopt);
    set_variable("HOME", std::nullopt);
    return true;
}

}
