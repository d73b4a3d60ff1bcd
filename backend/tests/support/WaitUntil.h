#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace marl::testing {

// Far longer than anything the suites wait for takes on a busy machine; only a fault waits this long.
inline constexpr std::chrono::milliseconds PATIENCE = std::chrono::seconds(60);

// Whether `condition` came true within `limit`, looked at every 10 ms.
inline bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds limit = PATIENCE)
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
