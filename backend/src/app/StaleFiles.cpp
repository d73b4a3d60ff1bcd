#include <app/StaleFiles.h>

#include <icons/IconCache.h>
#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <platform/SecretStore.h>

namespace marl::app {

namespace {

void sweep(ErrorOr<std::filesystem::path> const& folder)
{
    if (!folder.is_error())
        platform::remove_stale_temporary_files(folder.value());
}

}

void remove_stale_temporary_files()
{
    // Every folder the program replaces files in: the roaming one (catalogs, window state), its
    // secrets, the local one (the downloaded catalog) and the icon cache.
    sweep(platform::roaming_folder());
    sweep(platform::secret_files_folder());
    sweep(platform::local_folder());
    if (auto icons = icons::icon_cache_folder())
        platform::remove_stale_temporary_files(*icons);
}

}
