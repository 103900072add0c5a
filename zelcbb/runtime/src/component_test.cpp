// zel::Component outside a runtime: routing, the texts for unknown codes, and
// the table lock held while a handler runs.
#include "zel/component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

class Probe final : public zel::Component {
 public:
  using zel::Component::HandleCommand;
  using zel::Component::HandleEvent;
  int readies = 0;
  int stops = 0;

 protected:
  zel::Error OnReady() override {
    ++readies;
    return {};
  }
  zel::Error OnStop() override {
    ++stops;
    return {};
  }
  zel::Error OnShutdown() override {
    ++stops;
    return {};
  }
};

zel::Reply Send(Probe& p, uint32_t type, uint32_t code) {
  return p.HandleMessage(*zel::AllocMessage(type, code));
}

TEST(ComponentTest, RoutesByTypeAndCode) {
  Probe p;
  p.HandleCommand(1, [](const zel::IMessage& m) { return zel::ReplyOk(m.GetCode()); });
  p.HandleEvent(1, [](const zel::IMessage&) { return zel::NoReply(zel::Error("event one")); });

  zel::Reply r = Send(p, zel::kMessageTypeCommand, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*zel::AnyCast<uint32_t>(r.value()->GetData()), 1u);
  EXPECT_EQ(Send(p, zel::kMessageTypeEvent, 1).error().Text(), "event one");

  struct Case {
    uint32_t type, code;
    const char* want;
  } cases[] = {
      {zel::kMessageTypeCommand, 2, "commandMessage code is not defined"},
      {zel::kMessageTypeEvent, 2, "eventMessage code is not defined"},
      {0xF0000007, 1, "message type is not defined"},
  };
  for (const auto& c : cases) EXPECT_EQ(Send(p, c.type, c.code).error().Text(), c.want);

  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemReady).ok());
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, 0x1234).ok());  // unknown system codes pass
  EXPECT_EQ(p.readies, 1);
  // Run outside a runtime registers nothing and succeeds.
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemRun).ok());
}

// A start that fails at some object's init stops the objects initialised
// before it; those never got ready, so their stop steps (which undo what
// ready built, with the loggers taken there) must not run.
TEST(ComponentTest, StopAndShutdownReachOnlyAnObjectThatGotReady) {
  Probe p;
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemInit).ok());
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemStop).ok());
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemShutdown).ok());
  EXPECT_EQ(p.stops, 0);
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemReady).ok());
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemStop).ok());
  EXPECT_TRUE(Send(p, zel::kMessageTypeSystem, zel::kSystemShutdown).ok());
  EXPECT_EQ(p.stops, 2);
}

TEST(ComponentTest, TableChangesWaitForRunningHandlers) {
  Probe p;
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future().share();
  p.HandleCommand(1, [&](const zel::IMessage&) {
    entered.set_value();
    releaseFuture.wait_for(std::chrono::seconds(5));
    return zel::ReplyOk();
  });
  auto running =
      std::async(std::launch::async, [&] { return Send(p, zel::kMessageTypeCommand, 1); });
  entered.get_future().wait();

  std::atomic<bool> replaced{false};
  auto writer = std::async(std::launch::async, [&] {
    p.HandleCommand(2, [](const zel::IMessage&) { return zel::ReplyOk(); });
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced.load());  // held off by the reader
  // Other readers are not held off.
  EXPECT_EQ(Send(p, zel::kMessageTypeCommand, 3).error().Text(),
            "commandMessage code is not defined");
  release.set_value();
  EXPECT_TRUE(running.get().ok());
  writer.get();
  EXPECT_TRUE(replaced.load());
}

TEST(ComponentTest, AnyStoresTextAsString) {
  zel::Any a = "literal";
  ASSERT_NE(zel::AnyCast<std::string>(a), nullptr);
  EXPECT_EQ(*zel::AnyCast<std::string>(a), "literal");
  EXPECT_EQ(zel::AnyCast<int>(a), nullptr);
  zel::Any empty;
  EXPECT_FALSE(empty.has_value());
  EXPECT_EQ(zel::AnyCast<std::string>(empty), nullptr);
}

}  // namespace
