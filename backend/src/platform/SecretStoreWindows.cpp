#include <platform/SecretStore.h>
#include <platform/SecretStoreBackend.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <wincred.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace marl::platform {

namespace {

// The Credential Manager keeps less than the other stores: 5 * 512 bytes since Windows 7 (the
// mingw-w64 header still gives 512, the limit of older systems).
constexpr std::size_t MAX_CREDENTIAL_BYTES = std::min(std::size_t { 5 * 512 }, MAX_SECRET_BYTES);

// The credential's name in the user's Credential Manager.
ErrorOr<std::wstring> target_name(SecretName name)
{
    auto wide = to_utf16(std::string("marl:") + std::string(name.id));
    if (wide.is_error())
        return Error::formatted(ErrorKind::InvalidArgument, "the name of \"{}\" is not UTF-8", name.label);
    return std::wstring(wide->begin(), wide->end());
}

std::string last_error_text()
{
    return os_error_text(last_os_error());
}

// Wipes the secret's bytes from a buffer before it is freed.
void wipe(void* bytes, std::size_t size)
{
    SecureZeroMemory(bytes, size);
}

}

// Every secret is a generic credential of the user's; there are no secret files to sweep.
ErrorOr<std::filesystem::path> secret_files_folder()
{
    return Error::from_string("the Credential Manager keeps the secrets, not a folder", ErrorKind::NotFound);
}

ErrorOr<std::filesystem::path> secret_file_path(SecretName)
{
    return secret_files_folder();
}

ErrorOr<std::optional<std::string>> read_secret(SecretName name)
{
    auto target = TRY(target_name(name));
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND)
            return std::optional<std::string>();
        return Error::formatted(ErrorKind::Io, "could not read \"{}\" from the Credential Manager: {}",
            name.label, last_error_text());
    }
    std::optional<std::string> secret;
    if (credential->CredentialBlobSize > MAX_CREDENTIAL_BYTES) {
        wipe(credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree(credential);
        return Error::formatted(ErrorKind::Io,
            "could not read \"{}\" from the Credential Manager: longer than {} bytes", name.label,
            MAX_CREDENTIAL_BYTES);
    }
    if (credential->CredentialBlobSize > 0)
        secret.emplace(
            reinterpret_cast<char const*>(credential->CredentialBlob), credential->CredentialBlobSize);
    wipe(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
}

std::size_t secret_store::max_bytes()
{
    return MAX_CREDENTIAL_BYTES;
}

ErrorOr<void> secret_store::store(SecretName name, std::string_view secret)
{
    auto target = TRY(target_name(name));
    auto comment = to_utf16(name.label);
    std::wstring wide_comment;
    if (!comment.is_error())
        wide_comment.assign(comment->begin(), comment->end());
    // The blob is the secret's UTF-8 bytes as given; CredWriteW copies it and does not keep ours.
    std::string blob(secret);
    CREDENTIALW credential {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = wide_comment.empty() ? nullptr : wide_comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Kept on this computer for this user, not carried to others with a roaming profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    bool written = CredWriteW(&credential, 0);
    auto error = written ? std::string() : last_error_text();
    wipe(blob.data(), blob.size());
    if (!written)
        return Error::formatted(
            ErrorKind::Io, "could not store \"{}\" in the Credential Manager: {}", name.label, error);
    return {};
}

ErrorOr<void> clear_secret(SecretName name)
{
    auto target = TRY(target_name(name));
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
        return Error::formatted(ErrorKind::Io, "could not remove \"{}\" from the Credential Manager: {}",
            name.label, last_error_text());
    return {};
}

}
