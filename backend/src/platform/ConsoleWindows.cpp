#include <platform/Console.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>

namespace marl::platform {

namespace {

// A handle the caller gave for this stream: a pipe, a file, a device or a console's own. A program
// of the graphical subsystem started without one has none, or one that names nothing.
bool handed_over(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}

void write_output_as_given()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void join_caller_console()
{
    struct Stream {
        DWORD which;
        FILE* file;
        HANDLE given;
    };
    std::array streams { Stream { STD_INPUT_HANDLE, nullptr, nullptr },
        Stream { STD_OUTPUT_HANDLE, stdout, nullptr }, Stream { STD_ERROR_HANDLE, stderr, nullptr } };
    for (auto& stream : streams) {
        HANDLE handle = GetStdHandle(stream.which);
        stream.given = handed_over(handle) ? handle : nullptr;
    }
    // Joined whenever the caller has a console, also with every stream redirected, so that its
    // Ctrl+C and close reach this run as they reach a console program started there. Fails at
    // once with a console of our own already (Wine makes one for a program started on a
    // terminal) or a caller without one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    for (auto const& stream : streams) {
        // Joining may have put the console's handles in place of those handed over.
        if (stream.given) {
            SetStdHandle(stream.which, stream.given);
            continue;
        }
        if (!stream.file)
            continue;
        // The C run time's stream had no handle to write to; it now writes to the console.
        if (std::freopen("CONOUT$", "w", stream.file))
            SetStdHandle(stream.which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.file))));
    }
}

}
