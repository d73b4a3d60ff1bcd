#include "PrivateFiles.h"

#include <platform/SecurityWindows.h>

#include <aclapi.h>
#include <windows.h>

#include <fmt/format.h>

#include <vector>

namespace marl::curated::test {

std::string others_access(std::filesystem::path const& file)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
            &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "the file's rights cannot be read";
    std::string found;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ACL_SIZE_INFORMATION size {};
    auto user = platform::process_user(GetCurrentProcess());
    if (user.is_error())
        found = "the suite's user is unknown";
    else if (!GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED))
        found = "the DACL is inherited";
    else if (!dacl || !GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation))
        found = "no DACL: everyone has access";
    else if (size.AceCount != 1)
        found = fmt::format("{} entries in the DACL", size.AceCount);
    else {
        void* ace = nullptr;
        if (!GetAce(dacl, 0, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE
            || !EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, user.value().data()))
            found = "the DACL's entry is not for the suite's user alone";
    }
    LocalFree(descriptor);
    return found;
}

}
