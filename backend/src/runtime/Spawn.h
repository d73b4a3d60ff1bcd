#pragma once

#include <runtime/Task.h>

#include <asio/co_spawn.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace marl::runtime {

// Writes the exception that ended a task to standard error, so that no failure goes unseen.
void report_task_exception(std::exception_ptr error) noexcept;

namespace detail {

template<class> struct TaskValue;

template<class T, class E> struct TaskValue<asio::awaitable<T, E>> {
    using type = T;
};

}

// Starts `make_task()` as a task of its own on `executor`; nothing waits for it. An exception that
// ends it is reported, never dropped. `make_task` is the callable, not its call: the task lives in
// the callable's frame.
template<class F> void spawn(Executor executor, F make_task)
{
    asio::co_spawn(
        executor, [make_task = std::move(make_task)]() mutable -> Task<void> { co_await make_task(); },
        [](std::exception_ptr error) {
            if (error)
                report_task_exception(error);
        });
}

// As above, and `on_done` is called exactly once when the task ends (unless the run time shuts
// down first): on_done(nullptr, value) with its value, or on_done(exception, nullopt) when it
// threw. For a task of void, on_done(exception_or_nullptr). An exception thrown by `on_done`
// itself is reported.
template<class F, class Handler> void spawn(Executor executor, F make_task, Handler on_done)
{
    using T = typename detail::TaskValue<std::invoke_result_t<F&>>::type;
    asio::co_spawn(
        executor,
        [make_task = std::move(make_task), on_done = std::move(on_done)]() mutable -> Task<void> {
            std::exception_ptr error;
            if constexpr (std::is_void_v<T>) {
                try {
                    co_await make_task();
                } catch (...) {
                    error = std::current_exception();
                }
                on_done(error);
            } else {
                std::optional<T> value;
                try {
                    value.emplace(co_await make_task());
                } catch (...) {
                    error = std::current_exception();
                }
                on_done(error, std::move(value));
            }
        },
        [](std::exception_ptr error) {
            if (error)
                report_task_exception(error);
        });
}

}
