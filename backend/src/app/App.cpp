#include <app/App.h>

#include <app/Configuration.h>
#include <app/Serve.h>
#include <app/Setup.h>
#include <app/StaleFiles.h>
#include <assets/EmbeddedFile.h>
#include <commands/Dispatcher.h>
#include <desktop/Display.h>
#include <platform/Console.h>
#include <platform/Thread.h>
#include <runtime/Runtime.h>
#include <shell/Shell.h>
#include <shell/loopback/LoopbackServer.h>

#include <charconv>
#include <cstddef>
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

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

struct Options {
    bool serve { false };
    std::uint16_t port { 0 };
    // A --port value that is not a port number.
    bool bad_port { false };
    bool version { false };
    // Ignored: a second launch hands them over unread, a first launch says so.
    std::vector<std::string> unknown;
};

Options parse_options(int argc, char** argv)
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
            options.bad_port = error != std::errc() || end != value.data() + value.size();
        } else {
            options.unknown.emplace_back(arg);
        }
    }
    return options;
}

void report_ignored(std::vector<std::string> const& arguments)
{
    for (auto const& argument : arguments)
        std::fprintf(stderr, "marl: ignoring the unknown argument %s\n", argument.c_str());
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

}

int run_app(int argc, char** argv)
{
    // Taken before anything else runs: no thread or child of ours ever sees it.
    auto serve_token = shell::take_serve_token_from_environment();

    auto options = parse_options(argc, argv);
    // The runs that answer on the streams. The window's run joins no console: cmd.exe does not
    // wait for a graphical program, and a Ctrl+C typed at the prompt it gave back would end it.
    if (options.serve || options.version)
        platform::join_caller_console();
    platform::write_output_as_given();
    if (options.version) {
        std::printf("Marl %s\n", MARL_VERSION);
        return 0;
    }
    // Before this run writes anything. A write of another instance that is still running has a
    // fresh temporary file, which stays.
    remove_stale_temporary_files();
    if (options.serve) {
        if (options.bad_port) {
            std::fprintf(stderr, "usage: marl [--serve [--port N]] [--version]\n");
            return FATAL_EXIT;
        }
        report_ignored(options.unknown);
        return run_serve(options.port, std::move(serve_token), std::vector<std::string>(argv, argv + argc));
    }
    if (auto missing = desktop::missing_display()) {
        std::fprintf(stderr,
            "Marl needs a display for its window, but %s; run `marl --serve` to use it without one.\n",
            missing->c_str());
        return FATAL_EXIT;
    }

    auto runtime = std::make_shared<LazyRuntime>();
    auto builder = shell_builder(
        [runtime](commands::Call& call) { return commands::dispatch_command(runtime->get(), call); });
    builder.is_command = commands::is_command;
    // Only the running instance gets this far; a second launch has handed its arguments over.
    if (options.bad_port)
        options.unknown.insert(options.unknown.begin(), "--port");
    builder.setup
        = [setup = std::move(builder.setup), unknown = std::move(options.unknown)](shell::Application& app) {
              report_ignored(unknown);
              return setup(app);
          };

    // The context's builder is one long generated routine: it gets a stack of its own, larger
    // than the main thread's, and the main thread waits for it.
    std::optional<ErrorOr<shell::AppContext>> built;
    if (!platform::run_on_own_thread(CONTEXT_STACK_SIZE, "app-context",
            [&built] { built.emplace(build_app_context(assets::frontend_files())); })) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return FATAL_EXIT;
    }
    auto& context = *built;
    if (context.is_error()) {
        std::fprintf(
            stderr, "building the application context failed: %s\n", context.error().message.c_str());
        return FATAL_EXIT;
    }

    std::vector<std::string> arguments(argv, argv + argc);
    int code = shell::run_shell(std::move(builder), context.release_value(), std::move(arguments));
    // The process ends here, as it would from inside the event loop: commands still running (a
    // download, a package manager's run) are not waited for.
    std::fflush(nullptr);
    std::_Exit(code);
}

}
