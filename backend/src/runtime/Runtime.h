#pragma once

#include <runtime/Task.h>

#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace marl::runtime {

// The worker pool that runs every task, and a separate pool for work that blocks a thread (file
// I/O, the registry scan, curl). Tasks never block a worker; they hand such work to run_blocking.
class Runtime {
public:
    static std::size_t default_worker_count();
    static constexpr std::size_t DEFAULT_BLOCKING_COUNT = 4;

    explicit Runtime(std::size_t worker_threads = default_worker_count(),
        std::size_t blocking_threads = DEFAULT_BLOCKING_COUNT);
    // Stops both pools and joins their threads; tasks still pending are destroyed.
    ~Runtime();

    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    Executor executor();
    Executor blocking_executor();

    template<class F> Task<std::invoke_result_t<F&>> run_blocking(F fn);

private:
    void run_worker();

    asio::io_context m_workers;
    asio::executor_work_guard<asio::io_context::executor_type> m_keep_running;
    std::vector<std::thread> m_worker_threads;
    // Declared after the worker pool, so destroyed before it: the tasks that its dropped jobs belong
    // to are unwound on a worker pool that still exists.
    asio::thread_pool m_blocking;
};

namespace detail {

template<class R> struct BlockingResult {
    std::optional<R> value;
    std::exception_ptr error;

    template<class F> void run(F& fn)
    {
        try {
            value.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
    }
    R take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template<> struct BlockingResult<void> {
    std::exception_ptr error;

    template<class F> void run(F& fn)
    {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    }
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

}

// Runs `fn` on a thread of `blocking` and resumes the awaiting task on its own executor with fn's
// value (or exception). The awaiting task holds no thread meanwhile.
template<class F> Task<std::invoke_result_t<F&>> run_blocking(Executor blocking, F fn)
{
    using R = std::invoke_result_t<F&>;
    detail::BlockingResult<R> result;
    // The handler owns this coroutine's frame, so `result` and `fn` live until it is invoked.
    // The initiation is a named local: g++ 12 destroys a closure that is a temporary of a co_await
    // expression twice.
    auto initiation = [&result, &fn, blocking](auto handler) {
        asio::post(blocking, [&result, &fn, handler = std::move(handler)]() mutable {
            result.run(fn);
            auto resume_on = asio::get_associated_executor(handler);
            asio::post(resume_on, std::move(handler));
        });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        std::move(initiation), asio::use_awaitable);
    co_return result.take();
}

template<class F> Task<std::invoke_result_t<F&>> Runtime::run_blocking(F fn)
{
    return runtime::run_blocking(blocking_executor(), std::move(fn));
}

// The blocking pool that belongs to an executor's context: a Runtime's own pool for its workers,
// or, for a context that is not a Runtime's (a test's io_context), a small pool of its own.
class BlockingPool : public asio::execution_context::service {
public:
    using key_type = BlockingPool;
    static asio::execution_context::id id;

    explicit BlockingPool(asio::execution_context& context);
    BlockingPool(asio::execution_context& context, Executor blocking);
    ~BlockingPool() override;

    Executor executor() const { return m_executor; }

private:
    void shutdown() override { }

    std::optional<asio::thread_pool> m_own_pool;
    Executor m_executor;
};

Executor blocking_executor_of(Executor const& executor);

// Runs `fn` on the blocking pool of the awaiting task's own run time, for code that is handed no
// Runtime (the package sources, say).
template<class F> Task<std::invoke_result_t<F&>> run_blocking(F fn)
{
    auto executor = co_await asio::this_coro::executor;
    co_return co_await run_blocking(blocking_executor_of(executor), std::move(fn));
}

}
