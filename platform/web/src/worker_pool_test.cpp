#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace platform::web::detail {
namespace {

using namespace std::chrono_literals;

// Waits up to 5 s for `pred`.
template <class Pred>
bool Eventually(Pred pred) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return pred();
}

TEST(WorkerPool, TasksFromManyThreadsAllRunOnPoolThreads) {
  std::atomic<int> ran{0}, offPool{0};
  {
    WorkerPool pool(64);
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          pool.Post([&] {
            if (!WorkerPool::OnWorker()) ++offPool;
            ++ran;
          });
          if (i % 1000 == 0) std::this_thread::sleep_for(300us);  // let threads go idle
        }
      });
    }
    for (auto& t : posters) t.join();
    EXPECT_TRUE(Eventually([&] { return ran == 80000; })) << ran;
  }
  EXPECT_EQ(ran, 80000);
  EXPECT_EQ(offPool, 0);
  EXPECT_FALSE(WorkerPool::OnWorker());
}

// A blocked task holds only its own thread; at the maximum, tasks wait, and
// the destructor lets every queued one run.
TEST(WorkerPool, BlockedTasksHoldOnlyTheirThreadAndQueueAtTheMaximum) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0}, after{0};
  std::vector<int> order;
  std::mutex orderMu;
  {
    WorkerPool pool(3);
    for (int i = 0; i < 2; ++i) {
      pool.Post([&] {
        ++blocked;
        released.wait();
      });
    }
    ASSERT_TRUE(Eventually([&] { return blocked == 2; }));
    pool.Post([&] { ++after; });  // the third thread
    EXPECT_TRUE(Eventually([&] { return after == 1; }));
    pool.Post([&] { released.wait(); });  // now every thread is taken
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 5; ++i) {
      pool.Post([&, i] {
        std::lock_guard lock(orderMu);
        order.push_back(i);
      });
    }
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard lock(orderMu);
      EXPECT_TRUE(order.empty());
    }
    release.set_value();
  }
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace platform::web::detail
