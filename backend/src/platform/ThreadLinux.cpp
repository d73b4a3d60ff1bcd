/*
 * Runs one function on a new POSIX thread with a chosen stack size and blocks until it returns.
 */
#include <platform/Thread.h>

#include <pthread.h>

namespace marl::platform::detail {

namespace {

struct Start {
    void (*entry)(void*);
    void* argument;
};

void* thread_main(void* start)
{
    auto const& what = *static_cast<Start*>(start);
    what.entry(what.argument);
    return nullptr;
}

}

bool start_and_join(std::size_t stack_size, char const* name, void (*entry)(void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // Lives on the caller's stack, which is enough because the join below outlasts the thread's
    // use of it.
    Start start { entry, argument };
    pthread_t thread;
    bool made = pthread_attr_setstacksize(&attributes, stack_size) == 0
        && pthread_create(&thread, &attributes, thread_main, &start) == 0;
    pthread_attr_destroy(&attributes);
    // When the stack size is refused, no thread was created and `thread` is unset, so nothing
    // below may touch it.
    if (!made)
        return false;
    // Only a name too long fails, and the name is a courtesy to debuggers.
    (void)pthread_setname_np(thread, name);
    pthread_join(thread, nullptr);
    return true;
}

}
