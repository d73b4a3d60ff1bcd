#include <app/App.h>

#include <app/AppContext.h>
#include <app/Serve.h>
#include <app/Setup.h>
#include <assets/EmbeddedFile.h>
#include <commands/Dispatcher.h>
#include <runtime/Runtime.h>
#include <shell/Shell.h>

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace marl::app {

namespace {

constexpr int FATAL_EXIT = shell::FATAL_EXIT;
// The context's builder is one long generated routine; it gets a stack of its own.
constexpr std::size_t CONTEXT_STACK = 8 * 1024 * 1024;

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

bool has_display()
{
    for (char const* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        if (char const* value = std::getenv(name); value && *value)
            return true;
    }
    return false;
}

// The worker pool starts with the first command.
class LazyRuntime {
public:
    runtime::Runtime& get()
    {
        std::call_once(m_started, [this] { m_runtime = std::make_unique<runtime::Runtime>(); });
        return *m_runtime;
    }

private:
    std::once_flag m_started;
    std::unique_ptr<runtime::Runtime> m_runtime;
};

struct ContextJob {
    std::span<assets::EmbeddedFile const> files;
    std::optional<ErrorOr<shell::AppContext>> result;
};

void* build_context(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result = build_app_context(job->files);
    } catch (std::exception const& error) {
        job->result = Error::from_string(error.what());
    } catch (...) {
        job->result = Error::from_string("unknown failure");
    }
    return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it; none after the fatal
// message when it could not.
std::optional<shell::AppContext> build_context_on_its_thread()
{
    ContextJob job { assets::frontend_files(), std::nullopt };
    pthread_attr_t attributes;
    pthread_t thread {};
    bool created = pthread_attr_init(&attributes) == 0
        && pthread_attr_setstacksize(&attributes, CONTEXT_STACK) == 0
        && pthread_create(&thread, &attributes, build_context, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return std::nullopt;
    }
    pthread_setname_np(thread, "marl-context");
    pthread_join(thread, nullptr);
    if (!job.result || job.result->is_error()) {
        std::fprintf(stderr, "building the application context failed: %s\n",
            job.result ? job.result->error().message.c_str() : "no result");
        return std::nullopt;
    }
    return job.result->release_value();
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
    if (!has_display()) {
        std::fprintf(stderr,
            "Marl needs a display for its window, but neither DISPLAY nor WAYLAND_DISPLAY is set; "
            "run `marl --serve` to use it without one.\n");
        return FATAL_EXIT;
    }

    auto runtime = std::make_shared<LazyRuntime>();
    auto builder = shell_builder(
        [runtime](commands::Call& call) { return commands::dispatch_command(runtime->get(), call); });

    auto context = build_context_on_its_thread();
    if (!context)
        return FATAL_EXIT;

    std::vector<std::string> arguments(argv, argv + argc);
    int code = shell::run_shell(std::move(builder), std::move(*context), std::move(arguments));
    // The process ends here, as it would from inside the event loop: commands still running (a
    // download, a package manager's run) are not waited for.
    std::fflush(nullptr);
    std::_Exit(code);
}

}
