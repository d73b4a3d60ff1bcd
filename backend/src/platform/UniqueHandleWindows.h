#pragma once

// Owns one Win32 handle and closes it when it goes out of scope; only Windows sources include
// this header.

#include <windows.h>

#include <utility>

namespace marl::platform {

class UniqueHandle {
public:
    UniqueHandle() = default;
    // Takes `handle`; both null and INVALID_HANDLE_VALUE hold none.
    explicit UniqueHandle(HANDLE handle)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    UniqueHandle(UniqueHandle const&) = delete;
    UniqueHandle& operator=(UniqueHandle const&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return m_handle; }
    bool is_open() const { return m_handle != nullptr; }

    // Gives the handle up to the caller, who closes it from now on.
    HANDLE release() { return std::exchange(m_handle, nullptr); }

    void reset(HANDLE handle = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE m_handle { nullptr };
};

}
