#pragma once

#include <cstddef>
#include <functional>

namespace marl::platform {

// Runs `job` on a thread of its own whose stack holds `stack_size` bytes, and waits for it to
// end; a std::thread cannot be given its stack's size. The thread carries `name` (ASCII, at most
// 15 characters) where the system shows thread names. An exception that ends the job is rethrown
// here. False, with the job not run, when the system cannot make such a thread.
bool run_on_own_thread(std::size_t stack_size, char const* name, std::function<void()> const& job);

namespace detail {

// Starts `entry(argument)` on a new thread as above and joins it; false if it cannot be made.
bool start_and_join(std::size_t stack_size, char const* name, void (*entry)(void*), void* argument);

}

}
