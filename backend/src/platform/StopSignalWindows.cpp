#include <platform/StopSignal.h>

#include <platform/OsError.h>
#include <platform/UniqueHandleWindows.h>

namespace marl::platform {

namespace {

// The event the console's control handler sets. The handler runs on a thread the system starts
// and can reach nothing but a static.
HANDLE s_stop_event = nullptr;

BOOL WINAPI on_control(DWORD kind)
{
    switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (s_stop_event)
            SetEvent(s_stop_event);
        return TRUE;
    default:
        return FALSE;
    }
}

Error setup_failed()
{
    return Error::formatted(
        ErrorKind::Io, "couldn't set up the stop signals: {}", os_error_text(last_os_error()));
}

}

struct StopSignal::State {
    UniqueHandle event;
};

StopSignal::StopSignal(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

StopSignal::~StopSignal()
{
    SetConsoleCtrlHandler(on_control, FALSE);
    s_stop_event = nullptr;
}

ErrorOr<std::unique_ptr<StopSignal>> StopSignal::install()
{
    // Manual reset: once a request came, every later wait answers at once.
    auto state = std::make_unique<State>();
    state->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state->event.is_open())
        return setup_failed();
    s_stop_event = state->event.get();
    if (!SetConsoleCtrlHandler(on_control, TRUE)) {
        auto error = setup_failed();
        s_stop_event = nullptr;
        return error;
    }
    return std::unique_ptr<StopSignal>(new StopSignal(std::move(state)));
}

void StopSignal::wait()
{
    WaitForSingleObject(m_state->event.get(), INFINITE);
}

}
