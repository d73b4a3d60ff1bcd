#include <platform/Files.h>

#include <platform/SecurityWindows.h>
#include <platform/UniqueHandleWindows.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace marl::platform {

namespace {

constexpr DWORD READ_CHUNK = 64 * 1024;

Error system_error(std::error_code error)
{
    bool missing = error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND;
    return Error::from_string(os_error_text(error), missing ? ErrorKind::NotFound : ErrorKind::Io);
}

Error last_error()
{
    return system_error(last_os_error());
}

Error error_number(int number)
{
    return Error::from_string(os_error_text(number), ErrorKind::Io);
}

bool holds_nul(std::filesystem::path const& path)
{
    return path.native().find(L'\0') != std::wstring::npos;
}

Error nul_in_path()
{
    return Error::from_string("the path holds a NUL character", ErrorKind::InvalidArgument);
}

ErrorOr<void> write_all(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > READ_CHUNK ? READ_CHUNK : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return last_error();
        bytes.remove_prefix(written);
    }
    return {};
}

struct TemporaryFile {
    UniqueHandle handle;
    std::wstring path;
};

// A new file in `folder` named after detail::TEMPORARY_NAME, so that the stale-file sweep knows it.
// CREATE_NEW makes the name ours alone: a name already taken is drawn again. An owner-only file
// gets a protected DACL for this user alone, which the rename into place keeps.
ErrorOr<TemporaryFile> create_temporary_file(std::filesystem::path const& folder, FileAccess access)
{
    std::optional<PrivateSecurity> security;
    if (access == FileAccess::OwnerOnly)
        security = TRY(PrivateSecurity::for_this_user());
    auto* attributes = security ? security->attributes() : nullptr;
    constexpr std::string_view ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name(detail::TEMPORARY_NAME.begin(), detail::TEMPORARY_NAME.end());
        for (auto& unit : name) {
            if (unit == L'X')
                unit = static_cast<wchar_t>(ALPHABET[pick(entropy)]);
        }
        auto path = (folder / name).native();
        UniqueHandle file(CreateFileW(
            path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.is_open())
            return TemporaryFile { std::move(file), std::move(path) };
        if (GetLastError() != ERROR_FILE_EXISTS)
            return last_error();
    }
    return system_error(std::error_code(ERROR_FILE_EXISTS, std::system_category()));
}

// Renames the written file over `path`. While another program (or thread) has the old file open,
// its name stays taken and the rename is refused: a reader holds it for moments only, so the
// rename is tried again for a while. A folder in the way is refused at once.
bool move_into_place(std::wstring const& temporary, std::filesystem::path const& path)
{
    constexpr auto PATIENCE = std::chrono::seconds(5);
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    DWORD pause_ms = 1;
    for (;;) {
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        auto error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            return false;
        auto attributes = GetFileAttributesW(path.c_str());
        if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            || std::chrono::steady_clock::now() >= deadline) {
            SetLastError(error);
            return false;
        }
        Sleep(pause_ms);
        pause_ms = pause_ms < 50 ? pause_ms * 2 : 50;
    }
}

}

ErrorOr<std::string> read_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    if (holds_nul(path))
        return nul_in_path();
    // Backup semantics let a folder open too, so that it is refused as a folder below.
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.is_open())
        return last_error();
    // A device (NUL, a console) has no file information to ask for: it is refused first.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return Error::from_string("not a regular file", ErrorKind::Io);
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(file.get(), &information))
        return last_error();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return error_number(EISDIR);
    auto size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > max_bytes)
        return error_number(EFBIG);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // The file may grow while it is read, so the limit holds for what is read, not only for the size.
    for (;;) {
        auto offset = bytes.size();
        bytes.resize(offset + READ_CHUNK);
        DWORD count = 0;
        if (!ReadFile(file.get(), bytes.data() + offset, READ_CHUNK, &count, nullptr))
            return last_error();
        bytes.resize(offset + count);
        if (count == 0)
            return bytes;
        if (bytes.size() > max_bytes)
            return error_number(EFBIG);
    }
}

// A shared file takes its folder's rights; the program's folders lie in the user's profile.
ErrorOr<void> replace_file(std::filesystem::path const& path, std::string_view bytes, FileAccess access)
{
    if (holds_nul(path))
        return nul_in_path();
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    auto created = TRY(create_temporary_file(folder, access));
    auto& file = created.handle;
    auto const& temporary = created.path;
    auto fail = [&temporary](Error error) -> Error {
        DeleteFileW(temporary.c_str());
        return error;
    };
    if (auto written = write_all(file.get(), bytes); written.is_error())
        return fail(written.release_error());
    // On disk before the rename, so that a crash cannot leave the final name on an empty file.
    if (!FlushFileBuffers(file.get()))
        return fail(last_error());
    file.reset();
    if (!move_into_place(temporary, path))
        return fail(last_error());
    return {};
}

ErrorOr<void> remove_file(std::filesystem::path const& path)
{
    if (holds_nul(path))
        return nul_in_path();
    // DeleteFileW refuses a folder, as the file's removal must.
    if (!DeleteFileW(path.c_str()))
        return last_error();
    return {};
}

}
