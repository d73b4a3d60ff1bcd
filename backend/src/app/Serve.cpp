#include <app/Serve.h>

#include <assets/FrontendPath.h>
#include <commands/Dispatcher.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>
#include <shell/loopback/LoopbackServer.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace marl::app {

namespace {

constexpr int FATAL_EXIT = 101;

// The write end of the pipe through which the signal handler hands SIGTERM and SIGINT over. A
// handler, rather than blocked signals, because libraries may have started threads of their own
// before we could block anything, and such a thread would take the default action: death.
int s_stop_pipe = -1;

extern "C" void on_stop_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = write(s_stop_pipe, &byte, 1);
}

}

int run_serve(std::uint16_t port)
{
    int stop_pipe[2];
    if (pipe2(stop_pipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "couldn't set up the stop signals: %s\n", std::strerror(errno));
        return FATAL_EXIT;
    }
    s_stop_pipe = stop_pipe[1];
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto token = shell::serve_token_from_environment();
    if (token.is_error()) {
        std::fprintf(stderr, "%s\n", token.error().message.c_str());
        return FATAL_EXIT;
    }

    runtime::Runtime runtime;
    auto headless = std::make_shared<shell::HeadlessShell>();
    auto dispatch = [&runtime](commands::Call& call) { return commands::dispatch_command(runtime, call); };
    auto files = [](std::string const& path) -> std::optional<shell::ServedFile> {
        auto file = assets::resolve_frontend_path(path);
        if (!file)
            return std::nullopt;
        return shell::ServedFile { std::move(file->content_type), std::move(file->bytes) };
    };
    auto server = shell::LoopbackServer::create(
        { port, token.release_value() }, headless, dispatch, commands::is_command, files);
    if (server.is_error()) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        return FATAL_EXIT;
    }
    auto& loopback = *server.value();
    loopback.start();

    std::thread signal_waiter([reader = stop_pipe[0], headless] {
        char byte = 0;
        // A zero byte is our own wake-up at the end of the run; anything else is a signal.
        while (read(reader, &byte, 1) < 0 && errno == EINTR) { }
        if (byte != 0)
            headless->exit(0);
    });

    std::printf("Marl is serving on http://127.0.0.1:%u/?token=%s\n", static_cast<unsigned>(loopback.port()),
        loopback.token().c_str());
    std::fflush(stdout);

    std::optional<int> code;
    while (!code)
        code = headless->wait_for_exit(std::chrono::hours(1));

    loopback.stop();
    char wake = 0;
    [[maybe_unused]] auto written = write(stop_pipe[1], &wake, 1);
    signal_waiter.join();
    return *code;
}

}
