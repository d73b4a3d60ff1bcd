#pragma once

#include <platform/SecretStore.h>

#include <cstddef>
#include <string_view>

namespace marl::platform::secret_store {

// What each system's store gives the neutral write_secret, which makes the checks they share.

// The longest secret this system's store keeps, no more than MAX_SECRET_BYTES.
std::size_t max_bytes();

// Stores `secret` in place of the stored one: the checks have let it through, so it is neither
// empty nor too long, and holds no NUL.
ErrorOr<void> store(SecretName name, std::string_view secret);

}
