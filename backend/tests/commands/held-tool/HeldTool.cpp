// A stand-in for choco that holds every run until its test lets them all go: started, it marks
// its start with a file of its own in started/ beside it, waits for the file "release" there, then
// answers as `choco list -r` with one package. A program of its own, so that it runs as itself on
// every system (a Windows program cannot start a script under Wine).

#include <platform/KnownFolders.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

int main()
{
    auto self = marl::platform::program_path();
    if (self.is_error()) {
        std::fprintf(stderr, "held tool: %s\n", self.error().message.c_str());
        return 98;
    }
    auto const folder = self->parent_path();

    std::random_device entropy;
    std::string mark;
    for (int i = 0; i < 16; ++i)
        mark += "0123456789abcdef"[entropy() % 16];
    std::ofstream(folder / "started" / mark).flush();

    // A safeguard for a test that never lets go; the runner's own deadline comes first.
    auto const limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!std::filesystem::exists(folder / "release")) {
        if (std::chrono::steady_clock::now() > limit)
            return 97;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("git|2.45.2\n");
    return 0;
}
