#include <platform/ListenBacklog.h>

#include <winsock2.h>

namespace marl::platform {

// Winsock answers a second listen() on a listening socket with success and keeps the queue length
// of the first call, so the length asked for here holds only for a socket that does not listen yet.
bool set_listen_backlog(std::intptr_t socket, int backlog)
{
    return ::listen(static_cast<SOCKET>(socket), backlog) == 0;
}

}
