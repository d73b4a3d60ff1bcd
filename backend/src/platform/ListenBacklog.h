#pragma once

#include <cstdint>

namespace marl::platform {

// Lets a socket that already listens hold up to `backlog` connections not yet accepted; false
// when the system refuses.
bool set_listen_backlog(std::intptr_t socket, int backlog);

}
