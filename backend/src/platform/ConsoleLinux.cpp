#include <platform/Console.h>

namespace marl::platform {

void write_output_as_given()
{
    // The streams never translate line ends here.
}

}
