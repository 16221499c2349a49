/*
 * Tests TaskPool's limit on running tasks and its cancellation of queued tasks. Twenty tasks must
 * all run with at most three at once, and a task cancelled while waiting behind a busy single
 * worker must never run.
 */
#include "services/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {
using vanoku::services::TaskPool;
using namespace std::chrono_literals;

TEST(TaskPool, RunsEveryTaskWithAtMostItsWorkersAtOnce) {
  std::atomic<int> running = 0, most = 0, done = 0;
  {
    TaskPool pool(3);
    std::promise<void> all_done;
    for (int i = 0; i < 20; ++i)
      pool.submit([&] {
        int now = ++running;
        // Raises most to the current count with a compare-exchange loop. A failed exchange reloads
        // seen, and the loop stops once most is at least now.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
        std::this_thread::sleep_for(5ms);
        --running;
        if (++done == 20) all_done.set_value();
      });
    ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(done, 20);
  EXPECT_EQ(most, 3);
}

TEST(TaskPool, ATaskCancelledWhileQueuedNeverRuns) {
  TaskPool pool(1);
  std::promise<void> started, release;
  auto release_future = release.get_future().share();
  auto blocker = pool.submit([&] {
    started.set_value();
    release_future.wait();
  });
  bool queued_ran = false;
  std::promise<void> after;
  auto queued = pool.submit([&] { queued_ran = true; });
  // This last task shows the worker got past the cancelled task's place in the queue, so
  // queued_ran can be checked afterwards.
  pool.submit([&] { after.set_value(); });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(pool.cancel(blocker));  // already running
  EXPECT_TRUE(pool.cancel(queued));
  // Once removed, the task is no longer in the queue, so a second cancel returns false.
  EXPECT_FALSE(pool.cancel(queued));
  release.set_value();
  ASSERT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(queued_ran);
}

}  // namespace
