// Stands in for the runner's CreateProcessW step in the elevation suite: a program whose file
// name starts with "needs-admin" is refused as Windows refuses one whose manifest asks for
// administrator rights; any other starts as usual.

#include <runner/SpawnWindows.h>

#include <cwchar>
#include <string_view>

namespace marl::runner::detail {

BOOL create_process(wchar_t const* application, wchar_t* command_line, DWORD flags, void* environment,
    STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    std::wstring_view path(application);
    auto name = path.substr(path.find_last_of(L"\\/") + 1);
    if (name.starts_with(L"needs-admin")) {
        SetLastError(ELEVATION_REQUIRED);
        return FALSE;
    }
    return CreateProcessW(
        application, command_line, nullptr, nullptr, TRUE, flags, environment, nullptr, startup, info);
}

}
