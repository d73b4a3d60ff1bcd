#pragma once

#include <core/Error.h>

#include <functional>
#include <memory>

namespace marl::shell {

// The class of the window that hears the session end.
constexpr wchar_t SESSION_WINDOW_CLASS[] = L"MarlSession";

// Hears the session end (log-off, shut-down, restart), which the system tells only top-level
// windows, on a hidden one of its own on the main thread. It never holds the session up: asked
// whether it may end (WM_QUERYENDSESSION) it says yes; once it ends (WM_ENDSESSION) `on_end`
// runs, inside that message, since the process may be ended any time after it is answered. A
// session end that was called off changes nothing.
class SessionEnd {
public:
    // Main thread. Fails with the system's text.
    static ErrorOr<std::unique_ptr<SessionEnd>> create(std::function<void()> on_end);
    // Main thread.
    ~SessionEnd();

    // The window's handle (HWND).
    void* handle() const;

    struct Impl;

private:
    explicit SessionEnd(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
