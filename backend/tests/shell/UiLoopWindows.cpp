#include <shell/UiLoop.h>

#include <windows.h>

namespace marl::shell::testing {

struct UiLoop::State { };

UiLoop::UiLoop()
    : m_state(nullptr)
{
}

UiLoop::~UiLoop() = default;

// The loop only dispatches, as the system's modal loops (the tray menu's) do: work sent as thread
// messages would be lost there.
void UiLoop::run()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

void UiLoop::quit()
{
    PostQuitMessage(0);
}

void UiLoop::run_pending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

}
