#include <icons/Permits.h>

namespace marl::icons {

namespace {

// Made with the program and never destroyed: a lookup still waiting while the program ends must
// not find its semaphore gone.
runtime::Semaphore* const s_permits = new runtime::Semaphore(ICON_FETCH_PERMITS);

}

runtime::Semaphore& icon_fetch_permits()
{
    return *s_permits;
}

}
