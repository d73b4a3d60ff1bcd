#include <platform/Thread.h>

#include <exception>

namespace marl::platform {

namespace {

struct Job {
    std::function<void()> const& run;
    std::exception_ptr error;
};

// An exception must not leave the thread's entry point: it is carried back to the waiting one.
void run_job(void* argument)
{
    auto& job = *static_cast<Job*>(argument);
    try {
        job.run();
    } catch (...) {
        job.error = std::current_exception();
    }
}

}

bool run_on_own_thread(std::size_t stack_size, char const* name, std::function<void()> const& job)
{
    Job state { job, nullptr };
    if (!detail::start_and_join(stack_size, name, run_job, &state))
        return false;
    if (state.error)
        std::rethrow_exception(state.error);
    return true;
}

}
