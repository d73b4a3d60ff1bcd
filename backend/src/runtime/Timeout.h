#pragma once

#include <runtime/Task.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace marl::runtime {

namespace detail {

template<class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// `||` waits for the first *successful* branch, so a task that threw would be reported only when
// the timer ran out. Catching here makes the task's end, whatever it is, end the race at once.
template<class T> Task<Outcome<T>> catch_outcome(Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}

// Answers the task's value, or nothing when `timeout` passes first; the task is then cancelled
// and waited for, so nothing it uses outlives this call. An exception of the task is rethrown.
template<class T>
Task<std::optional<T>> with_timeout(Task<T> task, std::chrono::steady_clock::duration timeout)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto first
        = co_await asio::experimental::awaitable_operators::operator||(detail::catch_outcome(std::move(task)),
            timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (first.index() != 0)
        co_return std::nullopt;
    auto& outcome = std::get<0>(first);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

}
