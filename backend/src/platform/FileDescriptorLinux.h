#pragma once

namespace marl::platform {

// Owns one file descriptor and closes it when it goes out of scope. -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor();

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }

    // Gives the descriptor up without closing it.
    int release();

    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1);

    // Closes now and answers close's errno (0 on success), for a writer that must know whether
    // the close itself failed.
    int close();

private:
    int m_fd { -1 };
};

}
