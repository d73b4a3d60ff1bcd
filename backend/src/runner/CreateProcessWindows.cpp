#include <runner/SpawnWindows.h>

namespace marl::runner::detail {

BOOL create_process(wchar_t const* application, wchar_t* command_line, DWORD flags, void* environment,
    STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    // Our handles are inheritable only where the child's handle list names them.
    return CreateProcessW(
        application, command_line, nullptr, nullptr, TRUE, flags, environment, nullptr, startup, info);
}

}
