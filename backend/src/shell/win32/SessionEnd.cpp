#include <shell/win32/SessionEnd.h>

#include <platform/OsError.h>

#include <windows.h>

#include <utility>

namespace marl::shell {

struct SessionEnd::Impl {
    std::function<void()> on_end;
    HWND window { nullptr };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_QUERYENDSESSION:
            // Nothing here holds the session up: an operation's children go on without the program.
            return TRUE;
        case WM_ENDSESSION:
            if (wparam && impl && impl->on_end) {
                // Once: the end does not come back here.
                auto on_end = std::exchange(impl->on_end, nullptr);
                on_end();
            }
            return 0;
        case WM_CLOSE:
            // Sent to every top-level window of the program to end it (`taskkill`): the stop
            // signal's own window hears it, and this one stays until the run's end.
            return 0;
        default:
            break;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

SessionEnd::SessionEnd(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

SessionEnd::~SessionEnd()
{
    if (m_impl->window) {
        SetWindowLongPtrW(m_impl->window, GWLP_USERDATA, 0);
        DestroyWindow(m_impl->window);
    }
}

ErrorOr<std::unique_ptr<SessionEnd>> SessionEnd::create(std::function<void()> on_end)
{
    auto impl = std::make_unique<Impl>();
    impl->on_end = std::move(on_end);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = SESSION_WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error::formatted(ErrorKind::Io, "cannot register the session window's class: {}",
            platform::os_error_text(platform::last_os_error()));
    // Top-level, never shown, kept off the taskbar: a message-only window is not told.
    impl->window = CreateWindowExW(WS_EX_TOOLWINDOW, SESSION_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
        nullptr, instance, impl.get());
    if (!impl->window)
        return Error::formatted(ErrorKind::Io, "cannot create the session window: {}",
            platform::os_error_text(platform::last_os_error()));
    return std::unique_ptr<SessionEnd>(new SessionEnd(std::move(impl)));
}

void* SessionEnd::handle() const
{
    return m_impl->window;
}

}
