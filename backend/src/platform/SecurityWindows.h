#pragma once

// Who this process runs as, and rights for that user alone; only Windows sources include this
// header.

#include <core/Error.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace marl::platform {

// The user `process` runs as: the bytes of its SID. Fails with the system's text.
ErrorOr<std::vector<std::uint8_t>> process_user(HANDLE process);

// Whether `process` runs elevated (with the full token of an administrator). Fails with the
// system's text.
ErrorOr<bool> process_is_elevated(HANDLE process);

// A SID as text ("S-1-5-21-...").
ErrorOr<std::wstring> sid_text(std::vector<std::uint8_t> const& sid);

// Security attributes that give `user` full access and nobody else any: the DACL is protected,
// so nothing is inherited from the folder or namespace the object is made in.
class PrivateSecurity {
public:
    static ErrorOr<PrivateSecurity> create(std::vector<std::uint8_t> const& user);
    // For the user this process runs as.
    static ErrorOr<PrivateSecurity> for_this_user();
    // For the user this process runs as, with reading and running for the Administrators group:
    // what a program elevated by another administrator's account (over the shoulder) must read.
    static ErrorOr<PrivateSecurity> for_this_user_and_elevated_readers();

    SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

private:
    struct LocalFreer {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    explicit PrivateSecurity(PSECURITY_DESCRIPTOR descriptor);
    static ErrorOr<PrivateSecurity> from_text(std::wstring const& sddl);

    std::unique_ptr<void, LocalFreer> m_descriptor;
    SECURITY_ATTRIBUTES m_attributes {};
};

}
