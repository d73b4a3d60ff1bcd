#include <platform/KnownFolders.h>

#include <platform/OsError.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace marl::platform {

ErrorOr<std::filesystem::path> known_folder(KnownFolder folder)
{
    KNOWNFOLDERID const& id
        = folder == KnownFolder::RoamingAppData ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
    // KF_FLAG_DONT_VERIFY: the folder is only named here, never created.
    PWSTR path = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::filesystem::path named;
    if (SUCCEEDED(result) && path)
        named = path;
    // Freed whether or not the call succeeded, as the function asks.
    CoTaskMemFree(path);
    if (named.empty() || !named.is_absolute())
        return Error::from_string("unknown path", ErrorKind::NotFound);
    return named;
}

ErrorOr<std::filesystem::path> program_path()
{
    // The path may be longer than MAX_PATH; the buffer grows until the whole name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0)
            return Error::from_string(os_error_text(last_os_error()), ErrorKind::Io);
        if (size < buffer.size()) {
            buffer.resize(size);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}
