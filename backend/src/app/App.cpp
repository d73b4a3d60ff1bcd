#include <app/App.h>

#include <cstdio>
#include <cstring>

namespace marl::app {

int run_app(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Marl %s\n", MARL_VERSION);
        return 0;
    }
    std::printf("Marl %s\n", MARL_VERSION);
    return 0;
}

}
