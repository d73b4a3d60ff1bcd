#include <platform/Files.h>

#include <platform/FileDescriptorLinux.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace marl::platform {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

Error system_error(int error_number)
{
    return Error::from_string(
        os_error_text(error_number), error_number == ENOENT ? ErrorKind::NotFound : ErrorKind::Io);
}

bool holds_nul(std::filesystem::path const& path)
{
    return path.native().find('\0') != std::string::npos;
}

Error nul_in_path()
{
    return Error::from_string("the path holds a NUL character", ErrorKind::InvalidArgument);
}

ErrorOr<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The rename is durable only once the folder's entry is on disk too. File systems that cannot
// flush a folder say EINVAL; there is nothing more to do on those.
ErrorOr<void> sync_folder(std::filesystem::path const& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open())
        return system_error(errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return system_error(errno);
    return {};
}

}

ErrorOr<std::string> read_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    if (holds_nul(path))
        return nul_in_path();
    // Non-blocking, so that opening a FIFO without a writer answers at once; it is refused below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.is_open())
        return system_error(errno);
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return system_error(errno);
    if (S_ISDIR(status.st_mode))
        return system_error(EISDIR);
    if (!S_ISREG(status.st_mode))
        return Error::from_string("not a regular file", ErrorKind::Io);
    if (static_cast<std::uintmax_t>(status.st_size) > max_bytes)
        return system_error(EFBIG);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    // Read into a buffer of the file's size and one byte more, so that a file that keeps its size
    // is read without growing the buffer (which would copy it) and its end is seen at once.
    std::string bytes;
    auto expected = static_cast<std::size_t>(status.st_size);
    bytes.resize(expected < max_bytes ? expected + 1 : expected);
    std::size_t filled = 0;
    // The file may grow while it is read, so the limit holds for what is read, not only for the size.
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(filled + READ_CHUNK);
        auto count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
        if (filled > max_bytes)
            return system_error(EFBIG);
    }
    bytes.resize(filled);
    return bytes;
}

ErrorOr<void> replace_file(std::filesystem::path const& path, std::string_view bytes, FileAccess access)
{
    if (holds_nul(path))
        return nul_in_path();
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temporary = (folder / detail::TEMPORARY_NAME).native();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.is_open())
        return system_error(errno);

    auto fail = [&temporary](int error_number) -> Error {
        ::unlink(temporary.c_str());
        return system_error(error_number);
    };
    mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);
    if (auto written = write_all(fd.get(), bytes); written.is_error()) {
        ::unlink(temporary.c_str());
        return written.release_error();
    }
    // On disk before the rename, so that a crash cannot leave the final name on an empty file.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (int error = fd.close())
        return fail(error);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return sync_folder(folder);
}

ErrorOr<void> remove_file(std::filesystem::path const& path)
{
    if (holds_nul(path))
        return nul_in_path();
    // unlink, not remove: remove would take an empty folder too.
    if (::unlink(path.c_str()) != 0)
        return system_error(errno);
    return {};
}

}
