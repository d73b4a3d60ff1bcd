/*
 * Compares the account in each plain allow entry of a file's DACL with the user running the
 * process and the local system account. Another account, or a lookup that fails on the way, gives
 * a non-empty answer, so doubt counts as access by others.
 */
#include "PrivateFiles.h"

#include <platform/SecurityWindows.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <fmt/format.h>

#include <string>

namespace marl::curated::test {

namespace {

std::string dacl_text(PSECURITY_DESCRIPTOR descriptor)
{
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return "?";
    // Copied before LocalFree releases the system's buffer.
    std::wstring wide(text);
    LocalFree(text);
    return std::string(wide.begin(), wide.end());
}

}

// Every entry that allows access must be the user's or the system's own account (which Wine lists
// beside the user for a file it made 0600); no other user, group or everyone.
std::string others_access(std::filesystem::path const& file)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // dacl points into descriptor, so descriptor is freed only after the loop and dacl_text are
    // done with it.
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
            &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "the file's rights cannot be read";
    auto user = platform::process_user(GetCurrentProcess());
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    ACL_SIZE_INFORMATION size {};
    // A null DACL grants everyone full access and must fail here; an empty one grants nothing and
    // passes.
    bool private_to_user = !user.is_error() && system && dacl
        && GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation);
    for (DWORD i = 0; private_to_user && i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            private_to_user = false;
            break;
        }
        if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        // The first foreign account ends the loop through its condition.
        private_to_user = EqualSid(sid, user.value().data()) || EqualSid(sid, system);
    }
    std::string found = private_to_user ? "" : "others may read it: " + dacl_text(descriptor);
    if (system)
        FreeSid(system);
    LocalFree(descriptor);
    return found;
}

}
