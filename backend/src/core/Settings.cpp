/*
 * Pairs each setting with the name of an environment variable and a value compiled in through a
 * macro, and answers with the first of the two that holds text. Nothing is cached: a changed
 * variable counts from the next call.
 */
#include <core/Settings.h>

#include <cstdlib>

namespace marl {

namespace {

struct Entry {
    std::string_view variable;
    std::string_view built_in;
};

Entry entry(Setting setting)
{
    switch (setting) {
    case Setting::CatalogBase:
        return { "MARL_CATALOG_BASE", MARL_DEFAULT_CATALOG_BASE };
    case Setting::CatalogPublicKey:
        return { "MARL_CATALOG_PUBKEY", MARL_DEFAULT_CATALOG_PUBKEY };
    case Setting::UpdateEndpoint:
        return { "MARL_UPDATE_ENDPOINT", MARL_DEFAULT_UPDATE_ENDPOINT };
    case Setting::UpdatePublicKey:
        return { "MARL_UPDATE_PUBKEY", MARL_DEFAULT_UPDATE_PUBKEY };
    case Setting::ScoopInstaller:
        return { "MARL_SCOOP_INSTALLER", MARL_DEFAULT_SCOOP_INSTALLER };
    case Setting::ChocoInstaller:
        return { "MARL_CHOCO_INSTALLER", MARL_DEFAULT_CHOCO_INSTALLER };
    case Setting::SteamGridApi:
        return { "MARL_STEAMGRID_API", MARL_DEFAULT_STEAMGRID_API };
    case Setting::SteamImages:
        return { "MARL_STEAM_IMAGES", MARL_DEFAULT_STEAM_IMAGES };
    case Setting::FaviconService:
        return { "MARL_FAVICON_SERVICE", MARL_DEFAULT_FAVICON_SERVICE };
    }
    // Reached only for a value that is no enumerator.
    return {};
}

}

std::string setting_value(Setting setting)
{
    auto e = entry(setting);
    // A variable set to nothing counts as unset. The std::string supplies the terminating zero
    // that getenv needs.
    if (char const* value = std::getenv(std::string(e.variable).c_str()); value && *value)
        return value;
    return std::string(e.built_in);
}

}
