#include <platform/Thread.h>

#include <platform/UniqueHandleWindows.h>

#include <string>

namespace marl::platform::detail {

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
};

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
    // The name is ASCII; a failure is a courtesy to debuggers lost.
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    (void)SetThreadDescription(thread.get(), wide.c_str());
    WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

}
