#include "corvane/plugin/hwcontroller/trellum/udp/internal/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace corvane::hwcontroller::trellum::udp::internal {
namespace {

using namespace std::chrono_literals;

// A frame put while the request still watches the slot, and one put long
// after it went to sleep, both reach it; neither is handed out twice.
TEST(ReplySlotTest, FrameReachesWaiterWhetherSpinningOrSleeping) {
  for (auto delay : {0us, 20us, 30000us}) {
    SCOPED_TRACE(delay.count());
    ReplySlot<int> slot;
    auto waiter = std::async(std::launch::async, [&] { return slot.Wait(2s); });
    std::this_thread::sleep_for(delay);
    slot.Put(7);
    EXPECT_EQ(waiter.get(), 7);
    EXPECT_EQ(slot.Wait(0ns), std::nullopt);
  }
}

TEST(ReplySlotTest, ClearDropsLeftOverFrame) {
  ReplySlot<int> slot;
  slot.Put(1);
  slot.Clear();
  EXPECT_EQ(slot.Wait(1ms), std::nullopt);
  slot.Put(2);
  EXPECT_EQ(slot.Wait(1ms), 2);
}

TEST(ReplySlotTest, TimeOutAndCloseEndTheWait) {
  ReplySlot<int> slot;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slot.Wait(20ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

  auto waiter = std::async(std::launch::async, [&] { return slot.Wait(30s); });
  std::this_thread::sleep_for(5ms);
  slot.Close();
  EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), std::nullopt);
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::udp::internal
