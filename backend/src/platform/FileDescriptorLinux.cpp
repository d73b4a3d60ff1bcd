/*
 * Moves, gives up and closes a descriptor, leaving -1 in the object that no longer holds it, so
 * that its destructor closes nothing.
 */
#include <platform/FileDescriptorLinux.h>

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace marl::platform {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.m_fd, -1));
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    reset();
}

int FileDescriptor::release()
{
    return std::exchange(m_fd, -1);
}

void FileDescriptor::reset(int fd)
{
    // Never retry close on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::close()
{
    if (m_fd < 0)
        return 0;
    // m_fd becomes -1 before the call, so even after a failed close the destructor does not close
    // the number again.
    return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
}

}
