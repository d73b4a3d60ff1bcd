/*
 * Creates a private temporary folder and writes the installer into it as an executable file. The
 * caller removes the folder afterwards, including any partly written file.
 */
#include <desktop/UpdaterFiles.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace marl::desktop::detail {

std::string_view installer_file_name()
{
    return "installer";
}

ErrorOr<std::filesystem::path> private_download_folder()
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    // `mkdtemp` replaces the six X's in place, hence the writable string, and creates the folder
    // with mode 0700.
    std::string folder = (base / "marl-update-XXXXXX").native();
    if (!::mkdtemp(folder.data()))
        return Error::formatted(
            ErrorKind::Io, "failed to create a folder for the update: {}", std::strerror(errno));
    return std::filesystem::path(folder);
}

ErrorOr<void> write_executable(std::filesystem::path const& file, std::string_view bytes)
{
    // `O_CLOEXEC` keeps the descriptor out of programs started meanwhile; one that held it open
    // for writing would make running the file fail with ETXTBSY.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return Error::formatted(ErrorKind::Io, "failed to save the update: {}", std::strerror(errno));
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            auto error
                = Error::formatted(ErrorKind::Io, "failed to save the update: {}", std::strerror(errno));
            ::close(fd);
            return error;
        }
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0)
        return Error::formatted(ErrorKind::Io, "failed to save the update: {}", std::strerror(errno));
    return {};
}

}
