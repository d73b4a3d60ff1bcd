/*
 * Climbs from reload to a new view to giving up, with m_since as its only memory: a failure before
 * a page has loaded takes a later step than the last one.
 */
#include <shell/win32/ViewRecovery.h>

#include <utility>

namespace marl::shell {

ViewRecovery::ViewRecovery(Actions actions)
    : m_actions(std::move(actions))
{
}

void ViewRecovery::failed(ViewFailure failure)
{
    if (failure == ViewFailure::Other || m_since == Since::GivenUp)
        return;
    auto run = [](std::function<void()> const& action) {
        if (action)
            action();
    };
    if (m_since == Since::MadeAgain) {
        m_since = Since::GivenUp;
        return run(m_actions.give_up);
    }
    // A browser exit skips the reload, since a closed view cannot load anything.
    if (failure == ViewFailure::BrowserExited || m_since == Since::Reloaded) {
        m_since = Since::MadeAgain;
        return run(m_actions.recreate);
    }
    m_since = Since::Reloaded;
    run(m_actions.reload);
}

void ViewRecovery::page_loaded()
{
    if (m_since != Since::GivenUp)
        m_since = Since::PageLoaded;
}

}
