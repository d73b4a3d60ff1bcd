#include <platform/ListenBacklog.h>

#include <sys/socket.h>

namespace marl::platform {

// Listening again on a listening socket changes only its queue's length.
bool set_listen_backlog(std::intptr_t socket, int backlog)
{
    return ::listen(static_cast<int>(socket), backlog) == 0;
}

}
