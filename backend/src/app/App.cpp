#include <app/App.h>

#include <app/Serve.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace marl::app {

namespace {

constexpr int FATAL_EXIT = 101;

struct Options {
    bool serve { false };
    std::uint16_t port { 0 };
    bool version { false };
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (error != std::errc() || end != value.data() + value.size())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}

int run_app(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: marl [--serve [--port N]] [--version]\n");
        return FATAL_EXIT;
    }
    if (options->version) {
        std::printf("Marl %s\n", MARL_VERSION);
        return 0;
    }
    if (options->serve)
        return run_serve(options->port);
    std::fprintf(stderr, "Marl needs a display for its window; run `marl --serve` to use it without one.\n");
    return FATAL_EXIT;
}

}
