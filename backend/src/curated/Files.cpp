#include <curated/Files.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace marl::curated {

namespace {

Error system_error(int error_number)
{
    return Error::from_string(
        os_error_text(std::error_code(error_number, std::generic_category())), ErrorKind::Io);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    // Closes now, so that a failure of the close itself can be reported.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// A name for the new file beside the one it replaces: hidden, and unique enough that two
// overlapping writes never share one (the open below refuses an existing file anyway).
std::filesystem::path temporary_sibling(std::filesystem::path const& path)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    auto name = fmt::format(".{}.{:016x}.tmp", path.filename().string(), random());
    return path.parent_path() / name;
}

ErrorOr<void> write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        auto written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}

std::string os_error_text(std::error_code error)
{
    return fmt::format("{} (os error {})", error.message(), error.value());
}

ErrorOr<std::string> read_file(std::filesystem::path const& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return system_error(errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        if (count == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

ErrorOr<void> replace_file(std::filesystem::path const& path, std::string_view content)
{
    constexpr int ATTEMPTS = 8;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < ATTEMPTS && fd < 0; ++attempt) {
        temporary = temporary_sibling(path);
        // 0666 before the umask, as any newly created file gets.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return system_error(errno);
    }
    if (fd < 0)
        return system_error(EEXIST);

    FileDescriptor file(fd);
    auto fail = [&temporary](int error_number) -> Error {
        ::unlink(temporary.c_str());
        return system_error(error_number);
    };
    if (auto written = write_all(file.get(), content); written.is_error()) {
        ::unlink(temporary.c_str());
        return written.release_error();
    }
    // On disk before the rename, so that a crash cannot leave the new name on an empty file.
    if (::fdatasync(file.get()) != 0)
        return fail(errno);
    if (file.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return {};
}

}
