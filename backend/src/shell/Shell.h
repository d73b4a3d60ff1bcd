#pragma once

#include <core/Error.h>
#include <desktop/Handover.h>
#include <shell/AppContext.h>
#include <shell/Bridge.h>

#include <functional>
#include <string>
#include <vector>

namespace marl::shell {

class Application;

// The shell's facilities that the program registers, each initialised in registration order.
enum class Plugin {
    // Lets one instance run; a second launch hands over to it and ends.
    SingleInstance,
    // Opens web and mail addresses in the system's default programs.
    Opener,
    Notifications,
    // File pickers.
    Dialogs,
    // Exit and restart on the page's request.
    ProcessControl,
    // Saves the window's size and place, and restores them at start.
    WindowState,
};

struct ShellBuilder {
    std::vector<Plugin> plugins;
    // Called on the main thread for each second launch.
    std::function<void(Application&, desktop::Handover const&)> on_second_instance;
    // Called once on the main thread, after the window has been created.
    std::function<ErrorOr<void>(Application&)> setup;
    CommandHandler commands;
};

constexpr int FATAL_EXIT = 101;

// Builds the application and runs its event loop on this thread: opens the display, initialises
// the plug-ins in order (a second launch ends there with 0), creates the window, calls the set-up
// hook, then runs until an exit is asked for. Answers the exit code; fatal start-up failures
// answer FATAL_EXIT after their message on standard error. `arguments` are the program's own
// (its path first), handed over by a second launch and reused by a restart.
int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);

}
