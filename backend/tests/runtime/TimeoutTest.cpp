#include <runtime/Timeout.h>

#include <runtime/Spawn.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace marl::runtime {
namespace {

using namespace std::chrono_literals;

template<class T> std::optional<T> run(Task<std::optional<T>> task)
{
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    spawn(
        io.get_executor(), [&]() { return std::move(task); },
        [&](std::exception_ptr error, std::optional<std::optional<T>> value) {
            failure = error;
            if (value)
                result = std::move(*value);
        });
    io.run();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// Sleeps, then answers; reports whether it was cut short.
Task<std::string> slow(std::chrono::milliseconds duration, bool* cancelled)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    *cancelled = error == asio::error::operation_aborted;
    co_return "done";
}

TEST(WithTimeout, AnswersTheValueInTime)
{
    bool cancelled = false;
    EXPECT_EQ(run(with_timeout(slow(1ms, &cancelled), 10s)), "done");
    EXPECT_FALSE(cancelled);
}

TEST(WithTimeout, CancelsTheTaskAndWaitsForItWhenTimeRunsOut)
{
    bool cancelled = false;
    EXPECT_EQ(run(with_timeout(slow(10s, &cancelled), 20ms)), std::nullopt);
    // with_timeout returned only after the task had seen its cancellation.
    EXPECT_TRUE(cancelled);
}

TEST(WithTimeout, RethrowsAtOnceRatherThanAtTheDeadline)
{
    auto failing = []() -> Task<int> {
        throw std::runtime_error("broken");
        co_return 0;
    };
    // A ten-hour limit: reaching it would hang the test, so passing shows the exception ended the wait.
    EXPECT_THROW(run(with_timeout(failing(), 10h)), std::runtime_error);
}

}
}
