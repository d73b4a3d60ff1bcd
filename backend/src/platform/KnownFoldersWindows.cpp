#include <platform/KnownFolders.h>

#include <platform/Environment.h>
#include <platform/Files.h>
#include <platform/OsError.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace marl::platform {

namespace {

// The folder the user's environment names, when it names an absolute one: Windows sets APPDATA and
// LOCALAPPDATA for every session, and a user or a test may point them elsewhere.
std::optional<std::filesystem::path> folder_from_environment(KnownFolder folder)
{
    auto value = environment_variable(folder == KnownFolder::RoamingAppData ? "APPDATA" : "LOCALAPPDATA");
    if (!value || value->empty())
        return std::nullopt;
    std::filesystem::path named = path_from_text(*value);
    if (!named.is_absolute())
        return std::nullopt;
    return named;
}

}

ErrorOr<std::filesystem::path> known_folder(KnownFolder folder)
{
    if (auto named = folder_from_environment(folder))
        return *named;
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
