#include <shell/win32/ViewRecovery.h>

#include <utility>

namespace marl::shell {

ViewRecovery::ViewRecovery(Actions actions)
    : m_actions(std::move(actions))
{
}

void ViewRecovery::failed(ViewFailure failure)
{
    switch (failure) {
    case ViewFailure::BrowserExited:
        if (std::exchange(m_made_again, true)) {
            if (m_actions.give_up)
                m_actions.give_up();
        } else if (m_actions.recreate) {
            m_actions.recreate();
        }
        return;
    case ViewFailure::RenderExited:
    case ViewFailure::RenderUnresponsive:
        if (m_actions.reload)
            m_actions.reload();
        return;
    case ViewFailure::Other:
        return;
    }
}

void ViewRecovery::page_loaded()
{
    m_made_again = false;
}

}
