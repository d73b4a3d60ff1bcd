#include <platform/Thread.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <thread>

namespace marl::platform {
namespace {

constexpr std::size_t MEBIBYTE = 1024 * 1024;

// Touches about `bytes` of stack, a block at a time; the blocks are read after the call below,
// so the calls cannot be folded into a loop.
std::size_t use_stack(std::size_t bytes)
{
    volatile char block[64 * 1024];
    block[0] = 1;
    block[sizeof block - 1] = 1;
    std::size_t deeper = bytes > sizeof block ? use_stack(bytes - sizeof block) : 0;
    return deeper + block[0] + block[sizeof block - 1];
}

TEST(RunOnOwnThread, RunsTheJobOnAnotherThreadAndWaitsForIt)
{
    auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    std::size_t touched = 0;
    // Six of the eight MiB: more than a default stack holds on Windows (1 MiB) under any build.
    ASSERT_TRUE(run_on_own_thread(8 * MEBIBYTE, "stack-test", [&] {
        ran_on = std::this_thread::get_id();
        touched = use_stack(6 * MEBIBYTE);
    }));
    EXPECT_NE(ran_on, caller);
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_GT(touched, 0u);
}

TEST(RunOnOwnThread, AnExceptionOfTheJobReachesTheCaller)
{
    EXPECT_THROW(
        (void)run_on_own_thread(MEBIBYTE, "throwing", [] { throw std::runtime_error("job failed"); }),
        std::runtime_error);
}

TEST(RunOnOwnThread, AStackNoSystemCanGiveIsRefusedAndTheJobNotRun)
{
    bool ran = false;
    EXPECT_FALSE(
        run_on_own_thread(std::numeric_limits<std::size_t>::max() / 4, "too-large", [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}
}
