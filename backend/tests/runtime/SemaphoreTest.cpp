#include <runtime/Semaphore.h>

#include <runtime/Runtime.h>
#include <runtime/Spawn.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace marl::runtime {
namespace {

using namespace std::chrono_literals;

Task<void> sleep_for(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(Semaphore, WaitersHoldNoThreadAndAreServedInOrder)
{
    // One thread for everything: a waiter that blocked it would stop the holder and the bystander.
    asio::io_context io(1);
    Semaphore semaphore(1);
    std::vector<int> served;
    bool bystander_ran_while_held = false;
    bool held = false;
    bool bystander_ran = false;

    // Holds the permit until the bystander has run (a bound keeps a broken semaphore from hanging).
    spawn(io.get_executor(), [&]() -> Task<void> {
        auto permit = co_await semaphore.acquire();
        held = true;
        auto bound = std::chrono::steady_clock::now() + 30s;
        while (!bystander_ran && std::chrono::steady_clock::now() < bound)
            co_await sleep_for(1ms);
        held = false;
    });
    for (int i = 0; i < 100; ++i) {
        spawn(io.get_executor(), [&, i]() -> Task<void> {
            auto permit = co_await semaphore.acquire();
            served.push_back(i);
            // Yield while holding the permit so that the next waiter really has to wait for it.
            co_await sleep_for(0ms);
        });
    }
    spawn(io.get_executor(), [&]() -> Task<void> {
        bystander_ran_while_held = held;
        bystander_ran = true;
        co_return;
    });
    io.run();

    std::vector<int> in_order(100);
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(served, in_order);
    EXPECT_TRUE(bystander_ran_while_held);
}

TEST(Semaphore, NeverMoreHoldersThanPermitsAcrossThreads)
{
    constexpr int TASKS = 64;
    Semaphore semaphore(4);
    std::atomic<int> holders = 0;
    std::atomic<int> most = 0;
    std::atomic<int> done = 0;
    auto const bound = std::chrono::steady_clock::now() + 30s;
    {
        Runtime runtime(4, 1);
        for (int i = 0; i < TASKS; ++i) {
            spawn(runtime.executor(), [&]() -> Task<void> {
                auto permit = co_await semaphore.acquire();
                auto now = ++holders;
                auto seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) { }
                // The first holders wait for one another, so all four permits are in use at once
                // however the tasks are scheduled; the bound keeps a semaphore that lets fewer in
                // from hanging.
                while (most < 4 && std::chrono::steady_clock::now() < bound)
                    co_await sleep_for(1ms);
                co_await sleep_for(2ms);
                --holders;
                permit.release();
                ++done;
            });
        }
        while (done < TASKS)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(most.load(), 4);
    EXPECT_EQ(holders.load(), 0);
}

TEST(Semaphore, AReleasedPermitGoesToTheWaiterNotToANewcomer)
{
    asio::io_context io(1);
    Semaphore semaphore(1);
    std::vector<std::string> order;

    spawn(io.get_executor(), [&]() -> Task<void> {
        auto permit = co_await semaphore.acquire();
        co_await sleep_for(5ms);
        permit.release();
        // Arrives after the release, while the waiter has not resumed yet.
        auto again = co_await semaphore.acquire();
        order.push_back("newcomer");
    });
    spawn(io.get_executor(), [&]() -> Task<void> {
        auto permit = co_await semaphore.acquire();
        order.push_back("waiter");
    });
    io.run();
    EXPECT_EQ(order, (std::vector<std::string> { "waiter", "newcomer" }));
}

}
}
