#include <platform/Thread.h>

#include <platform/UniqueHandleWindows.h>

#include <string>

namespace marl::platform::detail {

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
};

// SetThreadDescription, which the toolchain's headers may not declare, is looked up in kernel32,
// which every process has loaded. The name is a courtesy to debuggers: a failure is ignored.
void name_thread(HANDLE thread, char const* name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set)
        return;
    // The name is ASCII, so each byte is a character.
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    (void)set(thread, wide.c_str());
}

DWORD WINAPI thread_main(void* start)
{
    auto const& what = *static_cast<Start*>(start);
    what.entry(what.argument);
    return 0;
}

}

bool start_and_join(std::size_t stack_size, char const* name, void (*entry)(void*), void* argument)
{
    Start start { entry, argument };
    // The size is what the thread may grow to (its reservation), as the program file's own
    // stack size is; only the first page is committed.
    UniqueHandle thread(
        CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread.is_open())
        return false;
    name_thread(thread.get(), name);
    WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

}
