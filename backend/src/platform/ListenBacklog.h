#pragma once

#include <cstdint>

namespace marl::platform {

// Lets a socket that already listens hold up to `backlog` connections not yet accepted; false
// when the system refuses. Windows keeps the length of a socket's first listen(): there only a
// socket that does not listen yet takes it.
bool set_listen_backlog(std::intptr_t socket, int backlog);

}
