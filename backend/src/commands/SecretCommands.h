#pragma once

#include <commands/Context.h>
#include <platform/SecretStore.h>

namespace marl::commands {

// The user's key for the game-artwork service, kept in the per-user secret store.
constexpr platform::SecretName STEAMGRID_KEY { "steamgrid-key", "Marl SteamGridDB API key" };

// Answers the stored key as a JSON string, or null when none is stored.
runtime::Task<ErrorOr<std::string>> get_steamgrid_key(Context context);

// Stores `key` in place of the stored one; a key that is empty or only white space clears it.
// Answers null.
runtime::Task<ErrorOr<std::string>> set_steamgrid_key(Context context);

}
