/*
 * Brings up the registered plug-ins and keeps what they yield (the instance guard, the notifier,
 * the program's path, the saved window state) for later calls. initialise runs first, because the
 * other methods go by what it stored: without a guard, notifier or state file the matching call
 * does nothing, while opening an address and restarting ask has() and fail. The guard and the
 * handover callback arrive separately; take_guard and serve_later_launches each join the two, so
 * either may come first.
 */
#include <shell/Plugins.h>

#include <desktop/Opener.h>
#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <runner/Detached.h>

#include <algorithm>
#include <cstdio>

namespace marl::shell {

Plugins::Plugins(std::string product_name, std::string window_label, std::vector<std::string> arguments)
    : m_product_name(std::move(product_name))
    , m_window_label(std::move(window_label))
    , m_arguments(std::move(arguments))
{
}

Plugins::~Plugins() = default;

// A plug-in is recorded only once its case has succeeded, so has() stays false for one that failed
// and for those after it. With SingleInstance, then Opener, a launch that hands over leaves at the
// first entry and records neither.
ErrorOr<bool> Plugins::initialise(std::vector<Plugin> const& plugins)
{
    for (auto plugin : plugins) {
        switch (plugin) {
        case Plugin::SingleInstance:
            if (TRY(take_guard()) == desktop::SingleInstance::Role::HandedOver)
                return false;
            break;
        case Plugin::Notifications:
            // An unavailable notifier costs only a line on standard error: the object is kept, the
            // plug-in counts as registered and start-up goes on.
            m_notifier = desktop::Notifier::create(m_product_name);
            if (!m_notifier->available())
                std::fprintf(stderr, "marl: desktop notifications are not available\n");
            break;
        case Plugin::ProcessControl: {
            // Found now and kept for start_again, so that a program that cannot be named stops
            // start-up instead of a later restart.
            auto program = platform::program_path();
            if (program.is_error())
                return Error::formatted("cannot name the running program: {}", program.error().message);
            m_program = program.release_value();
            break;
        }
        case Plugin::WindowState: {
            auto folder = TRY(platform::roaming_folder());
            // Set before the state is read, so save_window_state has its target even when there
            // was nothing to restore.
            m_state_file = folder / desktop::WINDOW_STATE_FILE;
            m_restore = desktop::read_window_state(*m_state_file, m_window_label);
            break;
        }
        case Plugin::Opener:
        case Plugin::Dialogs:
            break;
        }
        m_plugins.push_back(plugin);
    }
    return true;
}

bool Plugins::has(Plugin plugin) const
{
    return std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end();
}

ErrorOr<desktop::SingleInstance::Role> Plugins::take_guard()
{
    auto place = TRY(desktop::single_instance_place());
    std::error_code error;
    // Given an error code, current_path does not throw; a failure leaves the path empty and the
    // launch still goes on to the guard.
    desktop::Handover handover { platform::path_text(std::filesystem::current_path(error)), m_arguments,
        desktop::runs_elevated() };
    auto guard = TRY(desktop::SingleInstance::acquire(place, handover));
    auto role = guard->role();
    // Any other role leaves m_guard as it was, and the local guard is destroyed on return.
    if (role == desktop::SingleInstance::Role::Primary)
        m_guard = std::move(guard);
    // A guard taken back after a failed restart serves at once, as the first one did.
    if (m_guard && m_on_handover)
        m_guard->serve(m_on_handover);
    return role;
}

void Plugins::serve_later_launches(std::function<void(desktop::Handover)> on_handover)
{
    // Kept even while there is no guard, since take_guard reads it when one is acquired.
    m_on_handover = std::move(on_handover);
    if (m_guard)
        m_guard->serve(m_on_handover);
}

std::optional<desktop::WindowStateRecord> const& Plugins::restore() const
{
    return m_restore;
}

void Plugins::save_window_state(desktop::WindowStateRecord const& state) const
{
    if (!m_state_file)
        return;
    auto saved = desktop::write_window_state(*m_state_file, m_window_label, state);
    if (saved.is_error())
        std::fprintf(stderr, "marl: %s\n", saved.error().message.c_str());
}

void Plugins::show_notification(std::string title, std::string body) const
{
    if (m_notifier)
        m_notifier->show(std::move(title), std::move(body));
}

ErrorOr<void> Plugins::open_address(std::string const& address) const
{
    if (!has(Plugin::Opener))
        return Error::from_string("opening addresses is not available");
    return desktop::open_address(address);
}

ErrorOr<void> Plugins::start_again()
{
    if (!has(Plugin::ProcessControl))
        return Error::from_string("restarting is not available");
    // The new instance must find the guard free, or it would hand over to this one and end.
    bool guarded = m_guard != nullptr;
    if (guarded) {
        m_guard->release();
        m_guard.reset();
    }
    runner::CommandLine command { platform::path_text(m_program), {} };
    // The first argument is the program's path, which the command already carries: "marl",
    // "--quiet" passes on "--quiet" alone. An empty list must skip this, as begin() + 1 would
    // point past its end.
    if (!m_arguments.empty())
        command.args.assign(m_arguments.begin() + 1, m_arguments.end());
    auto started = runner::start_detached(command);
    if (started.is_error()) {
        // This instance runs on: it is the one later launches must find.
        if (guarded) {
            // Failing to get the guard back is only reported here; the caller still receives the
            // reason the start failed.
            auto taken = take_guard();
            if (taken.is_error())
                std::fprintf(stderr, "marl: %s\n", taken.error().message.c_str());
        }
        return Error::formatted(ErrorKind::Io, "failed to start Marl again: {}", started.error().message);
    }
    return {};
}

void Plugins::release()
{
    if (m_guard)
        m_guard->release();
}

}
