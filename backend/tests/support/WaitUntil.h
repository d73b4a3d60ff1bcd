#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace marl::testing {

// Whether `condition` came true within `limit`, looked at every 10 ms. The default is far longer
// than a busy machine takes: only a fault waits it out.
inline bool wait_until(
    std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}
