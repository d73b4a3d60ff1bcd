#pragma once

#include <core/Error.h>
#include <desktop/Handover.h>
#include <desktop/Notifications.h>
#include <desktop/SingleInstance.h>
#include <desktop/WindowState.h>
#include <shell/Shell.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marl::shell {

// The facilities the program registered, as every native shell runs them: the single-instance
// guard, notifications, process control and the window-state file. The shell owns one and calls
// it on its main thread; only show_notification may be called from any thread.
class Plugins {
public:
    // `arguments` are the program's own (its path first), handed over by a second launch and
    // reused by a restart.
    Plugins(std::string product_name, std::string window_label, std::vector<std::string> arguments);
    ~Plugins();

    // Initialises `plugins` in their order. False when this launch has handed its arguments over
    // to a running instance and ends; fails with the reason start-up stops for.
    ErrorOr<bool> initialise(std::vector<Plugin> const& plugins);
    bool has(Plugin plugin) const;

    // Hands each later launch to `on_handover`, on the guard's own thread, from now on and again
    // whenever the guard is taken back.
    void serve_later_launches(std::function<void(desktop::Handover)> on_handover);

    // The saved state the window opens with; none opens it as on a first start.
    std::optional<desktop::WindowStateRecord> const& restore() const;
    // Saves the window's state when the window-state plug-in runs; a failure is told on standard
    // error.
    void save_window_state(desktop::WindowStateRecord const& state) const;

    // Dropped without the notifications plug-in.
    void show_notification(std::string title, std::string body) const;
    // Fails with "opening addresses is not available" without the opener plug-in.
    ErrorOr<void> open_address(std::string const& address) const;
    // Gives the guard up and starts the program again with this run's arguments; should that fail,
    // this run takes the guard back and goes on. Fails with the reason.
    ErrorOr<void> start_again();
    // Gives the guard up at the end of the run.
    void release();

private:
    ErrorOr<desktop::SingleInstance::Role> take_guard();

    std::string m_product_name;
    std::string m_window_label;
    std::vector<std::string> m_arguments;
    std::vector<Plugin> m_plugins;
    std::unique_ptr<desktop::SingleInstance> m_guard;
    std::function<void(desktop::Handover)> m_on_handover;
    std::unique_ptr<desktop::Notifier> m_notifier;
    std::optional<std::filesystem::path> m_state_file;
    std::optional<desktop::WindowStateRecord> m_restore;
    std::filesystem::path m_program;
};

}
