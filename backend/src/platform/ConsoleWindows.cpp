#include <platform/Console.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace marl::platform {

void write_output_as_given()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}
