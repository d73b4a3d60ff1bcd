#include <platform/Environment.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <cerrno>
#include <cstdlib>
#include <windows.h>

namespace marl::platform {

ErrorOr<void> remove_environment_variable(std::string const& name)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    auto wide = TRY(to_utf16(name));
    auto const* text = reinterpret_cast<wchar_t const*>(wide.c_str());
    // The C run time keeps a copy of the environment for getenv; an empty value removes the
    // variable from that copy. The process's own block, which children inherit, is apart.
    if (_wputenv_s(text, L"") != 0)
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    if (!SetEnvironmentVariableW(text, nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return Error::from_string(os_error_text(last_os_error()));
    return {};
}

}
