#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/AppContext.h>
#include <shell/Application.h>
#include <shell/Shell.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::desktop {
class Updater;
}

namespace marl::shell {

// A tray icon as the native shells keep it.
class NativeTray : public TrayIcon {
public:
    virtual std::string const& id() const = 0;
    // Main thread. Takes the icon off the tray; the object stays.
    virtual void hide() = 0;
};

// What every native shell keeps about its run, under one lock, for any thread: the exit asked
// for, whether the loop has ended, the updater and the tray icons. The icons are kept for the
// shell's life, so the pointers find_tray answers stay valid.
class RunState {
public:
    // The first code asked for is the one the run ends with. False once the loop has ended:
    // there is nothing left to quit.
    bool ask_exit(int code);
    // Start-up failed: its message goes to standard error, the run ends with FATAL_EXIT and no
    // tray icon is left in sight. Main thread.
    void fail_setup(Error const& error);
    bool fatal() const;
    void end_loop();
    bool loop_ended() const;
    // 0 when no exit was asked for.
    int exit_code() const;

    // Builds the updater from the context's settings.
    ErrorOr<void> register_updater(AppContext const& context);
    std::shared_ptr<desktop::Updater> updater() const;

    void add_tray(std::unique_ptr<NativeTray> tray);
    TrayIcon* find_tray(std::string_view id) const;
    // Main thread.
    void hide_trays();

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<NativeTray>> m_trays;
    std::shared_ptr<desktop::Updater> m_updater;
    std::optional<int> m_exit_code;
    bool m_loop_ended { false };
};

// Creates the window, then calls the program's set-up hook; the first failure is answered.
ErrorOr<void> start_application(
    ShellBuilder const& builder, Application& app, std::function<ErrorOr<void>()> const& create_window);

}
