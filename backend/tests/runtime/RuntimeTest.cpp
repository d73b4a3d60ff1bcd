/*
 * Runs the runtime's spawn, run_blocking and destruction on real threads. The start helper turns a
 * spawned task into a std::future, so the test thread can block on a result while the runtime
 * drives the coroutine. Small runtimes are used on purpose: with one worker, a held thread shows
 * up as a hang and a wrong thread as a differing id.
 */
#include <runtime/Runtime.h>

#include <runtime/Spawn.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace marl::runtime {
namespace {

using namespace std::chrono_literals;

template<class T> std::future<T> start(Executor executor, Task<T> task)
{
    // std::promise cannot be copied; sharing it keeps the handler copyable and the promise alive
    // after start has returned.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    // The factory gives its task away, so it can be called only once; moving out of the capture is
    // why the lambda is mutable.
    spawn(
        executor, [task = std::move(task)]() mutable { return std::move(task); },
        [promise](std::exception_ptr error, std::optional<T> value) {
            // The value is read only without an error, since a task that threw has nothing to put
            // in the optional.
            if (error)
                promise->set_exception(error);
            else
                promise->set_value(std::move(*value));
        });
    return answer;
}

TEST(RunBlocking, RunsOnTheBlockingPoolAndResumesOnTheWorker)
{
    // With a single worker, resuming on the worker means resuming on the same thread id.
    Runtime runtime(1, 1);
    auto task = [&]() -> Task<bool> {
        auto worker = std::this_thread::get_id();
        auto ran_on = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
        co_return ran_on != worker&& std::this_thread::get_id() == worker;
    };
    EXPECT_TRUE(start(runtime.executor(), task()).get());
}

TEST(RunBlocking, HoldsNoWorkerWhileTheWorkBlocks)
{
    // One worker: the blocking job waits for a task that needs that worker, so holding it would
    // deadlock.
    Runtime runtime(1, 1);
    std::promise<int> released;
    // Started before the task that releases it. The lambda is mutable because get() consumes the
    // captured future.
    auto blocked = start(runtime.executor(),
        runtime.run_blocking([future = released.get_future()]() mutable { return future.get(); }));
    auto other = [&]() -> Task<int> {
        released.set_value(42);
        co_return 1;
    };
    EXPECT_EQ(start(runtime.executor(), other()).get(), 1);
    EXPECT_EQ(blocked.get(), 42);
}

TEST(RunBlocking, PassesExceptionsAndVoid)
{
    Runtime runtime(2, 1);
    // The exception travels from the blocking job through the awaiting task and the handler into
    // the future.
    auto failing = runtime.run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
    EXPECT_THROW(
        {
            try {
                start(runtime.executor(), std::move(failing)).get();
            } catch (std::runtime_error const& error) {
                // EXPECT_THROW checks only the type, so the text is checked here and the exception
                // thrown on.
                EXPECT_STREQ(error.what(), "disk gone");
                throw;
            }
        },
        std::runtime_error);

    int touched = 0;
    auto work = [&]() -> Task<int> {
        // The task goes on only after the job has ended, so touched needs no lock.
        co_await runtime.run_blocking([&] { touched = 7; });
        co_return touched;
    };
    EXPECT_EQ(start(runtime.executor(), work()).get(), 7);
}

TEST(Spawn, CallsTheHandlerOnceWithTheValueOrTheException)
{
    Runtime runtime(2, 1);
    std::promise<std::string> outcomes;
    spawn(
        runtime.executor(), []() -> Task<int> { co_return 5; },
        [&](std::exception_ptr error, std::optional<int> value) {
            // Capturing by reference is enough because the test waits for this promise before
            // leaving the scope.
            outcomes.set_value(error ? "error" : std::to_string(*value));
        });
    EXPECT_EQ(outcomes.get_future().get(), "5");

    std::promise<std::string> failure;
    spawn(
        runtime.executor(),
        []() -> Task<void> {
            // The co_return after it makes the lambda a coroutine, so this is thrown inside the
            // task and not by the factory call.
            throw std::logic_error("bug");
            co_return;
        },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (std::logic_error const& caught) {
                failure.set_value(caught.what());
            }
        });
    EXPECT_EQ(failure.get_future().get(), "bug");
}

TEST(Runtime, DestructionDestroysPendingTasks)
{
    // Whatever a pending task owns is released when the run time goes, the way a runner's child
    // is killed on abandonment.
    auto owned = std::make_shared<int>(1);
    // Once owned moves into the closure, the test holds no strong reference, so expiry means the
    // task's state is gone.
    std::weak_ptr<int> watch = owned;
    std::promise<void> waiting;
    {
        Runtime runtime(2, 1);
        spawn(runtime.executor(), [owned = std::move(owned), &waiting]() -> Task<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
            waiting.set_value();
            co_await timer.async_wait(asio::use_awaitable);
        });
        // Waits until the body is running, so that destruction meets a task that has started.
        waiting.get_future().get();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

}
}
