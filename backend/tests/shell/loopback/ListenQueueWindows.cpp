#include "ListenQueue.h"

namespace marl::shell::test {

// Winsock keeps a socket's queue length to itself.
bool listen_queue_is_reported()
{
    return false;
}

std::optional<long> listen_queue_length(std::uint16_t)
{
    return std::nullopt;
}

}
