/*
 * Keeps the facts of one run behind a single mutex: how it ends, its updater and its tray icons.
 * The mutex is not recursive, so the methods do not call one another, and a tray's hide(), which
 * runs with the lock held, must not call back into this object.
 */
#include <shell/RunState.h>

#include <desktop/Updater.h>

#include <cstdio>

namespace marl::shell {

// After ask_exit(0), ask_exit(3) leaves the code at 0; the answer depends on the loop alone.
bool RunState::ask_exit(int code)
{
    std::lock_guard lock(m_mutex);
    if (!m_exit_code)
        m_exit_code = code;
    return !m_loop_ended;
}

void RunState::fail_setup(Error const& error)
{
    std::fprintf(stderr, "Failed to setup app: %s\n", error.message.c_str());
    std::lock_guard lock(m_mutex);
    // Assigned without the test ask_exit makes, so it replaces a code asked for earlier, and later
    // requests cannot change it.
    m_exit_code = FATAL_EXIT;
    for (auto const& tray : m_trays)
        tray->hide();
}

bool RunState::fatal() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code == FATAL_EXIT;
}

void RunState::end_loop()
{
    std::lock_guard lock(m_mutex);
    m_loop_ended = true;
}

bool RunState::loop_ended() const
{
    std::lock_guard lock(m_mutex);
    return m_loop_ended;
}

int RunState::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code.value_or(0);
}

ErrorOr<void> RunState::register_updater(AppContext const& context)
{
    // Built before the lock is taken, so other threads need not wait for it; on failure the
    // present updater stays.
    auto updater = TRY(
        desktop::Updater::create({ context.updater.endpoint, context.updater.public_key, context.version }));
    std::lock_guard lock(m_mutex);
    m_updater = std::move(updater);
    return {};
}

std::shared_ptr<desktop::Updater> RunState::updater() const
{
    std::lock_guard lock(m_mutex);
    return m_updater;
}

void RunState::add_tray(std::unique_ptr<NativeTray> tray)
{
    std::lock_guard lock(m_mutex);
    m_trays.push_back(std::move(tray));
}

// Null when no icon has the id; the first added wins among equals. The vector moves only the
// owning pointers as it grows, so the address handed out holds.
TrayIcon* RunState::find_tray(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& tray : m_trays) {
        if (tray->id() == id)
            return tray.get();
    }
    return nullptr;
}

void RunState::hide_trays()
{
    std::lock_guard lock(m_mutex);
    for (auto const& tray : m_trays)
        tray->hide();
}

ErrorOr<void> start_application(
    ShellBuilder const& builder, Application& app, std::function<ErrorOr<void>()> const& create_window)
{
    TRY(create_window());
    // The hook is optional, and calling an empty std::function would throw.
    if (builder.setup)
        TRY(builder.setup(app));
    return {};
}

}
