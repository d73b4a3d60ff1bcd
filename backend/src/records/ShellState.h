#pragma once

#include <optional>
#include <string>
#include <vector>

// What the headless shell was asked for, as its state answer (the loopback transport's state route)
// writes it: what the browser suite reads in place of a tray, notifications, an opener, a window and
// the process's exit.
namespace marl::records {

struct ShellWindow {
    bool visible { true };
    bool minimized { false };
    bool maximized { false };
    bool focused { true };
};

struct ShellNotification {
    std::string title;
    std::string body;
};

struct ShellState {
    std::optional<std::string> tooltip;
    std::vector<ShellNotification> notifications;
    std::vector<std::string> opened;
    ShellWindow window;
    // None while the run goes on.
    std::optional<int> exit_code;
};

// {"tooltip","notifications":[{"title","body"}],"opened","window":{"visible","minimized","maximized",
// "focused"},"exitCode"}, an absent tooltip or exit code as null.
std::string shell_state_to_json(ShellState const& state);

}
