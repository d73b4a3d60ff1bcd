#include <desktop/UpdaterFiles.h>

#include <platform/OsError.h>
#include <platform/SecurityWindows.h>
#include <platform/UniqueHandleWindows.h>

#include <algorithm>
#include <random>
#include <string>

namespace marl::desktop::detail {

// The Win32 helpers below this layer (handles, security, error texts).
using namespace platform;

namespace {

std::string last_error_text()
{
    return os_error_text(last_os_error());
}

}

std::string_view installer_file_name()
{
    return "installer.exe";
}

ErrorOr<std::filesystem::path> private_download_folder()
{
    auto failed = [](std::string const& cause) {
        return Error::formatted(ErrorKind::Io, "failed to create a folder for the update: {}", cause);
    };
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return failed(os_error_text(error));
    // The installer asks for administrator rights, which another administrator's account may
    // give it: that account must be able to reach and read it too.
    auto security = PrivateSecurity::for_this_user_and_elevated_readers();
    if (security.is_error())
        return failed(security.error().message);
    constexpr std::string_view ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    // A fresh folder of our own making: one that exists already, whoever made it, is never used.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L"marl-update-";
        for (int i = 0; i < 12; ++i)
            name += static_cast<wchar_t>(ALPHABET[pick(entropy)]);
        auto folder = base / name;
        if (CreateDirectoryW(folder.c_str(), security->attributes()))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return failed(last_error_text());
    }
    return failed(os_error_text(std::error_code(ERROR_ALREADY_EXISTS, std::system_category())));
}

ErrorOr<void> write_executable(std::filesystem::path const& file, std::string_view bytes)
{
    auto failed = [](std::string const& cause) {
        return Error::formatted(ErrorKind::Io, "failed to save the update: {}", cause);
    };
    auto security = PrivateSecurity::for_this_user_and_elevated_readers();
    if (security.is_error())
        return failed(security.error().message);
    // CREATE_NEW: never a file that is there already. No sharing while it is written.
    UniqueHandle handle(CreateFileW(
        file.c_str(), GENERIC_WRITE, 0, security->attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.is_open())
        return failed(last_error_text());
    while (!bytes.empty()) {
        auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr))
            return failed(last_error_text());
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(handle.get()))
        return failed(last_error_text());
    return {};
}

}
