/*
 * Reads a listening socket's queue limit from the output of the ss tool, asked for the one port.
 */
#include "ListenQueue.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace marl::shell::test {

bool listen_queue_is_reported()
{
    return true;
}

std::optional<long> listen_queue_length(std::uint16_t port)
{
    auto command = "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        return std::nullopt;
    char line[512] = {};
    bool read = std::fgets(line, sizeof line, output) != nullptr;
    pclose(output);
    // State, Recv-Q, Send-Q (for a listening socket: its queue's length), addresses.
    std::istringstream fields(read ? line : "");
    std::string state;
    long waiting = 0;
    long length = 0;
    // With no output, as when ss is not installed, the stream is empty, the first extraction fails
    // and the result is none.
    if (!(fields >> state >> waiting >> length) || state != "LISTEN")
        return std::nullopt;
    return length;
}

}
