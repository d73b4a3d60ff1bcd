#include <platform/Console.h>

namespace marl::platform {

void write_output_as_given()
{
    // The streams never translate line ends here.
}

void join_caller_console()
{
    // A program here always has the streams its caller gave it, and its signals.
}

}
