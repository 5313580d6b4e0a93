/*
 * Checks how the run time moves work between threads: spawn and spawn_blocking return handles
 * whose join gives the result or throws JoinError, while blocking_then hands the outcome to a
 * callback. Promises and futures fix the order of events, so nothing depends on sleeping. Most
 * failures of the threading rules would show as a test that hangs. The last test covers
 * post_to_ui, which needs no Runtime.
 */
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tolvaris/fw/runtime.h"

namespace tolvaris::fw {
namespace {

TEST(Runtime, SpawnRunsOffTheCallingThread) {
    Runtime rt(2, 2);
    auto caller = std::this_thread::get_id();
    auto task = rt.spawn([] { return std::this_thread::get_id(); });
    auto blocking = rt.spawn_blocking([] { return 42; });
    EXPECT_NE(task.join(), caller);
    EXPECT_EQ(blocking.join(), 42);
}

TEST(Runtime, AThrowingTaskEndsInAJoinError) {
    Runtime rt(1, 1);
    auto failing = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
    try {
        failing.join();
        FAIL() << "no join error";
    } catch (const JoinError& e) {
        EXPECT_STREQ(e.what(), "task failed: boom");
    }
    // A thrown int has no what() text, yet it must still reach join as a JoinError and not end the
    // process.
    auto odd = rt.spawn([] { throw 5; });
    EXPECT_THROW(odd.join(), JoinError);
    // The pools keep working after a failure.
    EXPECT_EQ(rt.spawn([] { return 1; }).join(), 1);
}

TEST(Runtime, BlockingWorkDoesNotHoldTheTaskThread) {
    Runtime rt(1, 2);
    std::promise<void> release;
    // A shared future can be copied into the blocking function, which then doesn't depend on this
    // scope for it.
    auto released = release.get_future().share();
    std::promise<JoinResult<int>> outcome;
    // A task hands blocking work over and returns; the only task thread stays free.
    rt.spawn([&] {
          rt.blocking_then([released] { released.wait(); return 7; },
                           [&](JoinResult<int> r) { outcome.set_value(std::move(r)); });
      }).join();
    // The blocking work is still waiting for `release` here, so this join returns just because the
    // one task thread is free. Releasing earlier would prove nothing.
    EXPECT_EQ(rt.spawn([] { return 2; }).join(), 2);
    release.set_value();
    auto r = outcome.get_future().get();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r.value, 7);

    std::promise<JoinResult<void>> failed;
    rt.blocking_then([] { throw std::runtime_error("no"); }, [&](JoinResult<void> r) { failed.set_value(r); });
    auto f = failed.get_future().get();
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error, "task failed: no");
}

TEST(Runtime, ShutdownRequestsStopBeforeWaitingForBlockingWork) {
    Runtime rt(1, 1);
    std::promise<void> started;
    // Blocking work that only ends when asked to: shutdown must not wait for it forever.
    auto waiting = rt.spawn_blocking([&, stop = rt.stop_token()] {
        started.set_value();
        std::promise<void> stopped;
        // Declared after `stopped`, so it is unregistered before the promise it sets is destroyed.
        // If stop was already requested, it runs at once and the wait below ends immediately.
        std::stop_callback on_stop(stop, [&] { stopped.set_value(); });
        stopped.get_future().wait();
        return stop.stop_requested();
    });
    // Makes sure that the work is running, so shutdown meets a busy thread and not a task still in
    // the queue.
    started.get_future().wait();
    EXPECT_FALSE(rt.stop_token().stop_requested());
    // The work ends on the stop request alone. A shutdown that waited first and requested
    // afterwards would never return.
    rt.shutdown();
    EXPECT_TRUE(waiting.join());
}

TEST(Runtime, PostToUiRunsAtOnceWithoutABackend) {
    set_ui_poster(nullptr);
    bool ran = false;
    post_to_ui([&] { ran = true; });
    EXPECT_TRUE(ran);
    std::vector<std::function<void()>> queue;
    set_ui_poster([&](std::function<void()> f) { queue.push_back(std::move(f)); });
    ran = false;
    post_to_ui([&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_EQ(queue.size(), 1u);
    queue[0]();
    EXPECT_TRUE(ran);
    // The poster outlives the test and refers to the local `queue`, so it must be removed before
    // that goes out of scope.
    set_ui_poster(nullptr);
}

}  // namespace
}  // namespace tolvaris::fw
