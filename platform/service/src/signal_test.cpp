#include "platform/service/signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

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

// The runtime's termination waiter and the service host's subscription are
// one hub: a SIGTERM wakes both.
TEST(SignalSubscription, SharedWithTheRuntimesTerminationWaiter) {
  zel::SignalWaiter waiter;
  SignalSubscription host({SIGTERM, SIGINT});
  kill(getpid(), SIGTERM);
  EXPECT_EQ(waiter.Wait(milliseconds(5000)), SIGTERM);
  EXPECT_EQ(host.WaitFor(milliseconds(5000)), SIGTERM);
}

std::atomic<int> g_earlierHits{0};
void EarlierHandler(int) { ++g_earlierHits; }

std::atomic<int> g_laterHits{0};
struct sigaction g_laterPrevious;
void LaterHandler(int sig, siginfo_t* info, void* ctx) {
  ++g_laterHits;
  if (g_laterPrevious.sa_flags & SA_SIGINFO) g_laterPrevious.sa_sigaction(sig, info, ctx);
}

// A handler installed before the hub keeps being called, and comes back when
// the last subscription ends. One installed after the hub that chains to it
// still lets the hub see the signal, and the two do not call each other again.
TEST(SignalSubscription, CooperatesWithOtherHandlers) {
  struct sigaction earlier {
  }, saved{};
  earlier.sa_handler = EarlierHandler;
  sigemptyset(&earlier.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &earlier, &saved), 0);
  {
    SignalSubscription sub({SIGUSR2});
    raise(SIGUSR2);  // handled in this thread before it returns
    EXPECT_EQ(sub.WaitFor(milliseconds(5000)), SIGUSR2);
    EXPECT_EQ(g_earlierHits.load(), 1);

    struct sigaction later {};
    later.sa_sigaction = LaterHandler;
    later.sa_flags = SA_SIGINFO;
    sigemptyset(&later.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &later, &g_laterPrevious), 0);
    raise(SIGUSR2);
    EXPECT_EQ(sub.WaitFor(milliseconds(5000)), SIGUSR2);
    EXPECT_EQ(g_laterHits.load(), 1);
    EXPECT_EQ(g_earlierHits.load(), 2);
    ASSERT_EQ(sigaction(SIGUSR2, &g_laterPrevious, nullptr), 0);
  }
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGUSR2, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &EarlierHandler);
  raise(SIGUSR2);
  EXPECT_EQ(g_earlierHits.load(), 3);
  sigaction(SIGUSR2, &saved, nullptr);
}

}  // namespace
}  // namespace platform::service
