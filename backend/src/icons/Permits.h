#pragma once

#include <runtime/Semaphore.h>

#include <cstddef>

namespace marl::icons {

// At most this many icon lookups are on the network at once, over the whole program.
constexpr std::size_t ICON_FETCH_PERMITS = 4;

// The program's one semaphore of ICON_FETCH_PERMITS permits, handed out first come first served.
// It exists from program start and is never closed.
runtime::Semaphore& icon_fetch_permits();

}
