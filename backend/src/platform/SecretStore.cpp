#include <platform/SecretStore.h>

#include <platform/SecretStoreBackend.h>

namespace marl::platform {

ErrorOr<void> write_secret(SecretName name, std::string_view secret)
{
    auto const limit = secret_store::max_bytes();
    if (secret.size() > limit)
        return Error::formatted(
            ErrorKind::InvalidArgument, "\"{}\" is longer than {} bytes", name.label, limit);
    // The Secret Service takes the secret as a C string, which would cut it short; every system
    // refuses it, so that a key the user keeps works on each.
    if (secret.find('\0') != std::string_view::npos)
        return Error::formatted(ErrorKind::InvalidArgument, "\"{}\" holds a NUL character", name.label);
    if (secret.empty())
        return clear_secret(name);
    return secret_store::store(name, secret);
}

}
