#include <runtime/Spawn.h>

#include <cstdio>
#include <stdexcept>

namespace marl::runtime {

// Rethrowing is how the exception's type is learned; one not derived from std::exception gets a
// line without a message.
void report_task_exception(std::exception_ptr error) noexcept
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& exception) {
        std::fprintf(stderr, "marl: a task ended with an exception: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "marl: a task ended with an exception\n");
    }
}

}
