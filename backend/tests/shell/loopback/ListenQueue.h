#pragma once

#include <cstdint>
#include <optional>

namespace marl::shell::test {

// Whether this system tells how many connections a listening socket may queue.
bool listen_queue_is_reported();

// How many connections the socket listening on the port may queue, as the system reports it;
// none when it cannot say.
std::optional<long> listen_queue_length(std::uint16_t port);

}
