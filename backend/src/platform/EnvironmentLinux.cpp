/*
 * Reads and changes the process's environment through the C library, and turns a refused change
 * into an InvalidArgument error.
 */
#include <platform/Environment.h>

#include <platform/OsError.h>

#include <cerrno>
#include <cstdlib>

namespace marl::platform {

std::optional<std::string> environment_variable(std::string const& name)
{
    char const* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    // Copied, because a later setenv or unsetenv may invalidate the pointer getenv gave.
    return std::string(value);
}

ErrorOr<void> set_environment_variable(std::string const& name, std::string const& value)
{
    // The 1 makes setenv overwrite an existing value.
    if (::setenv(name.c_str(), value.c_str(), 1) != 0)
        return Error::from_string(os_error_text(errno), ErrorKind::InvalidArgument);
    return {};
}

ErrorOr<void> remove_environment_variable(std::string const& name)
{
    if (::unsetenv(name.c_str()) != 0)
        return Error::from_string(os_error_text(errno), ErrorKind::InvalidArgument);
    return {};
}

}
