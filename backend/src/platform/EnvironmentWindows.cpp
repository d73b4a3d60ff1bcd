#include <platform/Environment.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <cerrno>
#include <cstdlib>
#include <windows.h>

namespace marl::platform {

namespace {

bool acceptable_name(std::string const& name)
{
    return !name.empty() && name.find('=') == std::string::npos;
}

wchar_t const* wide(std::u16string const& text)
{
    return reinterpret_cast<wchar_t const*>(text.c_str());
}

}

std::optional<std::string> environment_variable(std::string const& name)
{
    if (!acceptable_name(name))
        return std::nullopt;
    auto wide_name = to_utf16(name);
    if (wide_name.is_error())
        return std::nullopt;
    // The process's own block, which SetEnvironmentVariableW writes and children inherit.
    std::u16string value(64, u'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        auto length = GetEnvironmentVariableW(wide(wide_name.value()),
            reinterpret_cast<wchar_t*>(value.data()), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);
    }
    auto utf8 = to_utf8(value);
    if (utf8.is_error())
        return std::nullopt;
    return utf8.release_value();
}

ErrorOr<void> set_environment_variable(std::string const& name, std::string const& value)
{
    if (!acceptable_name(name))
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    auto wide_name = TRY(to_utf16(name));
    auto wide_value = TRY(to_utf16(value));
    // Both copies: the C run time's, which getenv reads, and the process's block.
    if (_wputenv_s(wide(wide_name), wide(wide_value)) != 0)
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    if (!SetEnvironmentVariableW(wide(wide_name), wide(wide_value)))
        return Error::from_string(os_error_text(last_os_error()));
    return {};
}

ErrorOr<void> remove_environment_variable(std::string const& name)
{
    if (!acceptable_name(name))
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    auto wide_name = TRY(to_utf16(name));
    // The C run time keeps a copy of the environment for getenv; an empty value removes the
    // variable from that copy. The process's own block, which children inherit, is apart.
    if (_wputenv_s(wide(wide_name), L"") != 0)
        return Error::from_string(os_error_text(EINVAL), ErrorKind::InvalidArgument);
    if (!SetEnvironmentVariableW(wide(wide_name), nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return Error::from_string(os_error_text(last_os_error()));
    return {};
}

}
