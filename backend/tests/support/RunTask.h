#pragma once

#include <runtime/Task.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace marl::test {

// Runs `task` to completion on a fresh io_context and answers its value; an exception the task
// throws is rethrown here.
template<class T> T run_task(runtime::Task<T> task)
{
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    asio::co_spawn(
        io, [&]() -> runtime::Task<void> { result.emplace(co_await std::move(task)); },
        [&](std::exception_ptr error) { failure = error; });
    io.run();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

}
