#include <app/Serve.h>

#include <app/Setup.h>
#include <assets/FrontendPath.h>
#include <commands/Dispatcher.h>
#include <core/Settings.h>
#include <desktop/SingleInstance.h>
#include <desktop/Updater.h>
#include <platform/Files.h>
#include <platform/StopSignal.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>
#include <shell/loopback/LoopbackServer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace marl::app {

namespace {

constexpr int FATAL_EXIT = 101;
constexpr auto STOP_LIMIT = std::chrono::milliseconds(1500);

// The window's guard: one running instance per user, whichever way it was started.
ErrorOr<std::unique_ptr<desktop::SingleInstance>> take_guard(std::vector<std::string> arguments)
{
    auto place = TRY(desktop::single_instance_place());
    std::error_code error;
    desktop::Handover handover { platform::path_text(std::filesystem::current_path(error)),
        std::move(arguments), desktop::runs_elevated() };
    return desktop::SingleInstance::acquire(place, handover);
}

}

int run_serve(std::uint16_t port, ErrorOr<std::string> token, std::vector<std::string> arguments)
{
    // Kept for the life of the process: the thread that waits on it ends only with the process.
    auto stop_signal = platform::StopSignal::install();
    if (stop_signal.is_error()) {
        std::fprintf(stderr, "%s\n", stop_signal.error().message.c_str());
        return FATAL_EXIT;
    }
    auto* stop = stop_signal.release_value().release();

    if (token.is_error()) {
        std::fprintf(stderr, "%s\n", token.error().message.c_str());
        return FATAL_EXIT;
    }

    // A second start while one runs hands its arguments over and ends: a second server would
    // run a second set of operations on the same machine's managers and files.
    auto guard = take_guard(std::move(arguments));
    if (guard.is_error()) {
        std::fprintf(stderr, "%s\n", guard.error().message.c_str());
        return FATAL_EXIT;
    }
    if (guard.value()->role() == desktop::SingleInstance::Role::HandedOver) {
        std::fprintf(stderr, "marl: Marl is already running; this start ends\n");
        return 0;
    }

    // Made here and never destroyed: its teardown would wait for blocking jobs that still run,
    // and the run ends without waiting for them, as the native program's does.
    auto& runtime = *new runtime::Runtime();
    shell::HeadlessOptions headless_options { MARL_VERSION, nullptr, {}, {} };
    auto updater = desktop::Updater::create(
        { setting_value(Setting::UpdateEndpoint), setting_value(Setting::UpdatePublicKey), MARL_VERSION });
    if (updater.is_error())
        std::fprintf(stderr, "marl: the updater is not available: %s\n", updater.error().message.c_str());
    else
        headless_options.updater = updater.release_value();
    auto headless = std::make_shared<shell::HeadlessShell>(std::move(headless_options));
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
    // Before the address is printed, so a start that follows it always finds the guard listening.
    // The page is wherever its user opened it: the handover asks nothing more of this run.
    if (guard.value()->role() == desktop::SingleInstance::Role::Primary) {
        guard.value()->serve([headless](desktop::Handover handover) {
            if (handover.elevated)
                make_way_for_elevated_launch(*headless);
        });
    }

    // Ends with the process.
    std::thread([stop, headless] {
        stop->wait();
        headless->exit(0);
    }).detach();

    std::printf("Marl is serving on http://127.0.0.1:%u/?token=%s\n", static_cast<unsigned>(loopback.port()),
        loopback.token().c_str());
    std::fflush(stdout);

    std::optional<int> code;
    while (!code)
        code = headless->wait_for_exit(std::chrono::hours(1));

    // The server stops within moments (a call still waiting answers 503); one that does not is
    // not waited for either.
    auto stopped = std::async(std::launch::async, [&loopback] { loopback.stop(); });
    stopped.wait_for(STOP_LIMIT);
    std::fflush(nullptr);
    std::_Exit(*code);
}

}
