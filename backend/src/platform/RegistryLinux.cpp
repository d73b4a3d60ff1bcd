/*
 * Serves the Linux system registry from a RegistryFile set up from the environment, passing any
 * failure on.
 */
#include <platform/Registry.h>

#include <platform/RegistryFile.h>

namespace marl::platform {

ErrorOr<std::unique_ptr<Registry>> system_registry()
{
    auto registry = TRY(RegistryFile::from_environment());
    return std::unique_ptr<Registry>(std::make_unique<RegistryFile>(std::move(registry)));
}

}
