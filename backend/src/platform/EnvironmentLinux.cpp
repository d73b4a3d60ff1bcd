#include <platform/Environment.h>

#include <platform/OsError.h>

#include <cerrno>
#include <cstdlib>

namespace marl::platform {

ErrorOr<void> remove_environment_variable(std::string const& name)
{
    if (::unsetenv(name.c_str()) != 0)
        return Error::from_string(os_error_text(errno), ErrorKind::InvalidArgument);
    return {};
}

}
