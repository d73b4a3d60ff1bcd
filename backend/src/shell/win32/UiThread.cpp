#include <shell/UiThread.h>

#include <platform/OsError.h>

#include <windows.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace marl::shell {

namespace {

// A message-only window rather than thread messages: a modal loop (the tray menu, a message
// box) drops thread messages, but dispatches a window's.
constexpr wchar_t WINDOW_CLASS[] = L"MarlUiThread";
constexpr UINT RUN_WORK = WM_APP;

using Work = std::function<void()>;

void run_work(Work* work)
{
    // An exception must not unwind through the system's window procedure frames.
    try {
        (*work)();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "marl: work on the main thread failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "marl: work on the main thread failed\n");
    }
    delete work;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == RUN_WORK) {
        run_work(reinterpret_cast<Work*>(lparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}

struct UiThread::State {
    DWORD thread { 0 };
    // Guarded: close() clears it, and a post that saw it set has put its message in the queue
    // before close() drains it.
    mutable std::mutex mutex;
    HWND window { nullptr };
};

UiThread::UiThread(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ErrorOr<UiThread> UiThread::create()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = WINDOW_CLASS;
    // A class registered by an earlier shell of this process is still there.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error::formatted(ErrorKind::Io, "cannot register the main thread's window class: {}",
            platform::os_error_text(platform::last_os_error()));
    HWND window
        = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window)
        return Error::formatted(ErrorKind::Io, "cannot create the main thread's window: {}",
            platform::os_error_text(platform::last_os_error()));
    auto state = std::make_shared<State>();
    state->thread = GetCurrentThreadId();
    state->window = window;
    return UiThread(std::move(state));
}

bool UiThread::is_current() const
{
    return GetCurrentThreadId() == m_state->thread;
}

bool UiThread::post(std::function<void()> work) const
{
    auto* job = new Work(std::move(work));
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->window && PostMessageW(m_state->window, RUN_WORK, 0, reinterpret_cast<LPARAM>(job)))
            return true;
    }
    delete job;
    return false;
}

void UiThread::close() const
{
    HWND window = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        window = std::exchange(m_state->window, nullptr);
    }
    if (!window)
        return;
    MSG message;
    while (PeekMessageW(&message, window, RUN_WORK, RUN_WORK, PM_REMOVE))
        delete reinterpret_cast<Work*>(message.lParam);
    DestroyWindow(window);
}

}
