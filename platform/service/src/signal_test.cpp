#include "platform/service/signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace platform::service {
namespace {

using std::chrono::milliseconds;

TEST(SignalSubscription, EverySubscriberReceivesTheSignal) {
  SignalSubscription a({SIGUSR1, SIGKILL});
  SignalSubscription b({SIGUSR1, SIGUSR2});
  EXPECT_EQ(a.Signals(), std::vector<int>{SIGUSR1});  // SIGKILL cannot be caught
  kill(getpid(), SIGUSR1);
  EXPECT_EQ(a.WaitFor(milliseconds(5000)), SIGUSR1);
  EXPECT_EQ(b.WaitFor(milliseconds(5000)), SIGUSR1);
  kill(getpid(), SIGUSR2);
  EXPECT_EQ(b.WaitFor(milliseconds(5000)), SIGUSR2);
  EXPECT_EQ(a.WaitFor(milliseconds(50)), std::nullopt);
}

}  // namespace
}  // namespace platform::service
