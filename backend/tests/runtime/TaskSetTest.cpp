#include <runtime/TaskSet.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace marl::runtime {
namespace {

// A task that throws leaves a gap among the results, which the caller counts as that task's
// failure, and its exception is written to standard error rather than dropped.
TEST(GatherAsFinished, AThrowingTaskYieldsNoneAndIsReported)
{
    std::vector<std::function<Task<int>()>> tasks;
    tasks.emplace_back([]() -> Task<int> { co_return 1; });
    tasks.emplace_back([]() -> Task<int> {
        throw std::runtime_error("the source broke");
        co_return 0;
    });
    tasks.emplace_back([]() -> Task<int> { co_return 3; });

    asio::io_context io;
    std::vector<std::optional<int>> results;
    ::testing::internal::CaptureStderr();
    asio::co_spawn(
        io,
        [&]() -> Task<void> { results = co_await gather_as_finished(io.get_executor(), std::move(tasks)); },
        [](std::exception_ptr error) {
            if (error)
                std::rethrow_exception(error);
        });
    io.run();
    auto const reported = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(std::count(results.begin(), results.end(), std::nullopt), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), std::optional<int>(1)), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), std::optional<int>(3)), 1);
    EXPECT_NE(reported.find("the source broke"), std::string::npos) << reported;
}

}
}
