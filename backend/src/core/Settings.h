#pragma once

#include <string>
#include <string_view>

namespace marl {

// Addresses and keys fixed when the program is built. Each can be overridden by its
// environment variable, so tests can aim them at servers on 127.0.0.1 and keys they made.
enum class Setting {
    CatalogBase,
    CatalogPublicKey,
    UpdateEndpoint,
    UpdatePublicKey,
    ScoopInstaller,
    ChocoInstaller,
    SteamGridApi,
    SteamImages,
    FaviconService,
};

// The variable's value when it is set and not empty, else the built-in value.
std::string setting_value(Setting setting);

}
