#include <app/Serve.h>

#include <assets/FrontendPath.h>
#include <commands/Dispatcher.h>
#include <runtime/Runtime.h>
#include <shell/HeadlessShell.h>
#include <shell/LoopbackServer.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace marl::app {

namespace {

constexpr int FATAL_EXIT = 101;

}

int run_serve(std::uint16_t port)
{
    // The signals are taken by one thread of ours, so they must be blocked before any other
    // thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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
    auto server = shell::LoopbackServer::create({ port, token.release_value() }, headless, dispatch, files);
    if (server.is_error()) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        return FATAL_EXIT;
    }
    auto& loopback = *server.value();
    loopback.start();

    std::thread signal_waiter([&stop_signals, headless] {
        int signal = 0;
        if (sigwait(&stop_signals, &signal) == 0)
            headless->exit(0);
    });

    std::printf("Marl is serving on http://127.0.0.1:%u/?token=%s\n", static_cast<unsigned>(loopback.port()),
        loopback.token().c_str());
    std::fflush(stdout);

    std::optional<int> code;
    while (!code)
        code = headless->wait_for_exit(std::chrono::hours(1));

    loopback.stop();
    // Wake the signal thread if no signal ended the run.
    pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    return *code;
}

}
