#pragma once

#include <runtime/Spawn.h>
#include <runtime/Task.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marl::runtime {

// Runs every task at once on `executor` and answers their results in the order they finished.
// A task that throws (or is torn down) yields none: a task failure, not a value, which the caller
// answers as that source's failure. What it threw is reported, as every task's exception is.
template<class T>
Task<std::vector<std::optional<T>>> gather_as_finished(
    Executor executor, std::vector<std::function<Task<T>()>> tasks)
{
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<T>)>;
    auto channel = std::make_shared<Channel>(executor, tasks.size());

    for (auto& task : tasks) {
        asio::co_spawn(
            executor,
            [channel, task = std::move(task)]() -> Task<void> {
                std::optional<T> result;
                try {
                    result.emplace(co_await task());
                } catch (...) {
                    report_task_exception(std::current_exception());
                    result.reset();
                }
                // The channel has room for every task, so this never waits.
                channel->try_send(asio::error_code {}, std::move(result));
            },
            [](std::exception_ptr error) {
                if (error)
                    report_task_exception(error);
            });
    }

    std::vector<std::optional<T>> finished;
    finished.reserve(tasks.size());
    while (finished.size() < tasks.size())
        finished.push_back(co_await channel->async_receive(asio::use_awaitable));
    co_return finished;
}

}
