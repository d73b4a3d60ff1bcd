/*
 * Checks how work handed to a UiThread runs: on its own thread and in each poster's order, at once
 * when run is called on that thread, and not at all once it is closed. The tests create the
 * UiThread on the test's thread, so posted work waits until that thread pumps its loop. The
 * results are written by the work itself and read on the same thread, so the plain vectors and
 * flags need no lock.
 */
#include <shell/UiThread.h>

#include <gtest/gtest.h>

#include <shell/UiLoop.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace marl::shell {
namespace {

// Runs this thread's loop until the posted quit arrives; the quit is posted behind everything
// else, so all work posted before it has run.
void run_loop_until_quit(UiThread const& ui)
{
    testing::UiLoop loop;
    ASSERT_TRUE(ui.post([&loop] { loop.quit(); }));
    loop.run();
}

TEST(UiThread, RunsWorkFromOtherThreadsOnItsThreadInTheOrderEachPosted)
{
    auto ui = UiThread::create().release_value();
    constexpr int POSTERS = 4;
    constexpr int EACH = 500;
    std::vector<std::vector<int>> seen(POSTERS);
    std::atomic<int> off_thread { 0 };
    std::vector<std::thread> posters;
    for (int poster = 0; poster < POSTERS; ++poster) {
        // poster is copied because the loop goes on changing it; the rest is shared by reference
        // and outlives the threads, which are joined below.
        posters.emplace_back([&, poster] {
            for (int i = 0; i < EACH; ++i) {
                ASSERT_TRUE(ui.post([&, poster, i] {
                    if (!ui.is_current())
                        ++off_thread;
                    seen[poster].push_back(i);
                }));
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    // The posters are joined first, so all 2000 pieces are queued ahead of the quit; otherwise the
    // loop could end with work left unrun.
    run_loop_until_quit(ui);
    ui.close();

    EXPECT_EQ(off_thread, 0);
    for (auto const& one : seen) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(EACH));
        for (int i = 0; i < EACH; ++i)
            EXPECT_EQ(one[i], i);
    }
}

TEST(UiThread, RunsAtOnceOnItsOwnThreadAndPostsFromAnother)
{
    auto ui = UiThread::create().release_value();
    std::vector<std::string> order;
    ui.run([&] { order.push_back("at once"); });
    EXPECT_EQ(order, std::vector<std::string> { "at once" });

    std::thread([&] {
        EXPECT_FALSE(ui.is_current());
        ui.run([&] { order.push_back("posted"); });
    }).join();
    EXPECT_EQ(order.size(), 1u);
    run_loop_until_quit(ui);
    ui.close();
    EXPECT_EQ(order, (std::vector<std::string> { "at once", "posted" }));
}

// Work the loop never reached is dropped: destroyed without running, and nothing posted later is
// taken.
TEST(UiThread, DropsQueuedWorkUnrunWhenClosedAndRefusesLaterWork)
{
    auto ui = UiThread::create().release_value();
    auto token = std::make_shared<int>(0);
    bool ran = false;
    ASSERT_TRUE(ui.post([&ran, token] { ran = true; }));
    // One count is token's own and one the copy inside the queued work. Back at 1 after close, the
    // work was destroyed and not merely skipped.
    EXPECT_EQ(token.use_count(), 2);
    ui.close();
    EXPECT_EQ(token.use_count(), 1);

    auto later = std::make_shared<int>(0);
    EXPECT_FALSE(ui.post([&ran, later] { ran = true; }));
    EXPECT_EQ(later.use_count(), 1);

    testing::UiLoop::run_pending();
    EXPECT_FALSE(ran);
}

}
}
