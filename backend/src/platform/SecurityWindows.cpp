/*
 * Reads a process's user and elevation from its access token, and builds security attributes from
 * access rules written as SDDL text. The current process's SID bytes become text, that text goes
 * into an SDDL string, and from_text turns it into a descriptor that the PrivateSecurity object
 * owns. A failed Win32 call ends the chain with the system's error text.
 */
#include <platform/SecurityWindows.h>

#include <platform/OsError.h>
#include <platform/UniqueHandleWindows.h>

#include <sddl.h>

namespace marl::platform {

namespace {

// Call it straight after the failure, as a later Win32 call may overwrite the thread's last error.
// In a return statement it runs before the local UniqueHandle closes the token.
Error last_error()
{
    return Error::from_string(os_error_text(last_os_error()), ErrorKind::Io);
}

}

ErrorOr<std::vector<std::uint8_t>> process_user(HANDLE process)
{
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token))
        return last_error();
    UniqueHandle token(raw_token);
    DWORD size = 0;
    // Expected to fail: without a buffer it only reports the bytes needed, and `size` stays 0 if
    // even that fails.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return last_error();
    auto const* user = reinterpret_cast<TOKEN_USER const*>(buffer.data());
    auto const* sid = static_cast<std::uint8_t const*>(user->User.Sid);
    // The SID lies inside `buffer`, so its bytes are copied out before that goes.
    return std::vector<std::uint8_t>(sid, sid + GetLengthSid(user->User.Sid));
}

ErrorOr<bool> process_is_elevated(HANDLE process)
{
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token))
        return last_error();
    UniqueHandle token(raw_token);
    TOKEN_ELEVATION elevation {};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return last_error();
    return elevation.TokenIsElevated != 0;
}

ErrorOr<std::wstring> sid_text(std::vector<std::uint8_t> const& sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<std::uint8_t*>(sid.data()), &text))
        return last_error();
    std::wstring copy(text);
    LocalFree(text);
    return copy;
}

PrivateSecurity::PrivateSecurity(PSECURITY_DESCRIPTOR descriptor)
    : m_descriptor(descriptor)
{
    m_attributes.nLength = sizeof(m_attributes);
    // Points at the block m_descriptor owns; moving the unique_ptr leaves the block where it is,
    // so the pointer stays right in the new object.
    m_attributes.lpSecurityDescriptor = descriptor;
    m_attributes.bInheritHandle = FALSE;
}

ErrorOr<PrivateSecurity> PrivateSecurity::from_text(std::wstring const& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return last_error();
    return PrivateSecurity(descriptor);
}

ErrorOr<PrivateSecurity> PrivateSecurity::create(std::vector<std::uint8_t> const& user)
{
    // Protected DACL, one entry: generic all for the user.
    return from_text(L"D:P(A;;GA;;;" + TRY(sid_text(user)) + L")");
}

ErrorOr<PrivateSecurity> PrivateSecurity::for_this_user()
{
    return create(TRY(process_user(GetCurrentProcess())));
}

ErrorOr<PrivateSecurity> PrivateSecurity::for_this_user_and_elevated_readers()
{
    auto user = TRY(sid_text(TRY(process_user(GetCurrentProcess()))));
    return from_text(L"D:P(A;;GA;;;" + user + L")(A;;GRGX;;;BA)");
}

}
