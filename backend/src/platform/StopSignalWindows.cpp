#include <platform/StopSignal.h>

#include <platform/OsError.h>
#include <platform/UniqueHandleWindows.h>

#include <atomic>
#include <future>
#include <thread>

namespace marl::platform {

namespace {

// The window that hears the request to end which reaches a program without a console: WM_CLOSE to
// its top-level windows, as `taskkill` without /F sends it.
constexpr wchar_t STOP_WINDOW_CLASS[] = L"MarlStop";
// Asks the window's thread to end with its window.
constexpr UINT END_STOP_WINDOW = WM_APP;
// The system ends the process as soon as the handler returns from a console's close (and 5 s
// after, whatever it does): held meanwhile, so that the run's own end, which saves its state and
// ends the process, comes first.
constexpr DWORD CLOSE_GRACE_MS = 4500;

// The event the handlers set. The console's handler runs on a thread the system starts and can
// reach nothing but a static.
std::atomic<HANDLE> s_stop_event = nullptr;

void request_stop()
{
    if (HANDLE event = s_stop_event.load())
        SetEvent(event);
}

BOOL WINAPI on_control(DWORD kind)
{
    switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        request_stop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        request_stop();
        Sleep(CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK stop_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        // A request to end the program, not to close this window, which nobody sees.
        request_stop();
        return 0;
    case END_STOP_WINDOW:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

struct MadeWindow {
    HWND window { nullptr };
    DWORD error { NO_ERROR };
};

// On a thread of its own, which every mode has (`--serve` runs no message loop): made there,
// the window is served there.
void run_stop_window(std::promise<MadeWindow> made)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = stop_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = STOP_WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        made.set_value({ nullptr, GetLastError() });
        return;
    }
    // Top-level (a message-only window is not told), never shown, kept off the taskbar.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, STOP_WINDOW_CLASS, L"Marl", WS_POPUP, 0, 0, 0, 0, nullptr,
        nullptr, instance, nullptr);
    made.set_value({ window, window ? NO_ERROR : GetLastError() });
    if (!window)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

Error setup_failed(DWORD error)
{
    return Error::formatted(ErrorKind::Io, "couldn't set up the stop signals: {}",
        os_error_text(std::error_code(static_cast<int>(error), std::system_category())));
}

}

struct StopSignal::State {
    UniqueHandle event;
    HWND window { nullptr };
    std::thread pump;
};

StopSignal::StopSignal(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

StopSignal::~StopSignal()
{
    SetConsoleCtrlHandler(on_control, FALSE);
    s_stop_event = nullptr;
    if (m_state->window)
        PostMessageW(m_state->window, END_STOP_WINDOW, 0, 0);
    if (m_state->pump.joinable())
        m_state->pump.join();
}

ErrorOr<std::unique_ptr<StopSignal>> StopSignal::install()
{
    // Manual reset: once a request came, every later wait answers at once.
    auto state = std::make_unique<State>();
    state->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state->event.is_open())
        return setup_failed(GetLastError());

    std::promise<MadeWindow> made;
    auto window = made.get_future();
    state->pump = std::thread(run_stop_window, std::move(made));
    auto made_window = window.get();
    if (!made_window.window) {
        state->pump.join();
        return setup_failed(made_window.error);
    }
    state->window = made_window.window;

    s_stop_event = state->event.get();
    // The console's requests reach only a run that joined its caller's console.
    if (!SetConsoleCtrlHandler(on_control, TRUE)) {
        auto error = setup_failed(GetLastError());
        s_stop_event = nullptr;
        PostMessageW(state->window, END_STOP_WINDOW, 0, 0);
        state->pump.join();
        return error;
    }
    return std::unique_ptr<StopSignal>(new StopSignal(std::move(state)));
}

void StopSignal::wait()
{
    WaitForSingleObject(m_state->event.get(), INFINITE);
}

}
