/*
 * Lets a test wait until the serving thread has passed on a given number of launches, collected
 * under one mutex.
 */
#pragma once

#include <desktop/Handover.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace marl::desktop::testing {

// Collects the handovers the running instance receives, on its serving thread.
struct Received {
    void add(Handover handover)
    {
        {
            std::lock_guard lock(mutex);
            handovers.push_back(std::move(handover));
        }
        arrived.notify_all();
    }
    // Gives false if fewer than count have arrived after thirty seconds; handovers already there
    // count too.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return handovers.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Handover> handovers;
};

}
