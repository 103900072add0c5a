#include "platform/service/signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

std::atomic<int> g_foreignHits{0};
void ForeignHandler(int) { ++g_foreignHits; }

// Another part of the program installs its own handler after ours: both keep
// receiving the signal.
TEST(SignalSubscription, SurvivesAHandlerInstalledLater) {
  SignalSubscription sub({SIGUSR2});
  struct sigaction sa {
  }, old{};
  sa.sa_handler = ForeignHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, &old);
  for (int i = 0; i < 100; ++i) {  // the hub puts itself back in front within 100 ms
    struct sigaction cur {};
    sigaction(SIGUSR2, nullptr, &cur);
    if (cur.sa_flags & SA_SIGINFO) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  kill(getpid(), SIGUSR2);
  EXPECT_EQ(sub.WaitFor(milliseconds(5000)), SIGUSR2);
  EXPECT_EQ(g_foreignHits.load(), 1);
}

}  // namespace
}  // namespace platform::service
