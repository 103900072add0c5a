#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/api/trigger.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/internal/manager/manager.h"
#include "corvane/plugin/testing/fakes.h"

namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager {
namespace {

using namespace std::chrono_literals;
namespace config = corvane::protocol::config;
namespace model = corvane::protocol::model;
namespace pudp = corvane::protocol::udp;

// A panel of 96 keys, 50 ms ticks, repeats every 200 ms; key 3 is a long
// press after 1 s; keys 100 and 101 (beyond the panel) open the task manager.
config::KeyConfig PanelConfig(int64_t keyNumber = 96) {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = keyNumber;
  kb.PressKeyExcuseTime = 50;
  kb.ReportDuration = 200;
  kb.Device.Support = 1;
  kb.Device.Buttons.push_back({.ECKey = 3, .LongPressTime = 1000, .Functions = {}});
  config::SpecialFunction taskmgr;
  taskmgr.Value = 1;
  taskmgr.Keys = {{101, 1}, {100, 1}};
  config::SpecialFunction vrq;
  vrq.Value = 2;
  vrq.Keys = {{102, 1}};
  config::SpecialFunction explorer;
  explorer.Value = 3;
  explorer.Keys = {{104, 1}, {103, 1}};
  kb.Door.SpecialFunctions = {taskmgr, vrq, explorer};
  return cfg;
}

pudp::Frame Report(const std::vector<int>& pressed) {
  std::vector<uint8_t> bitmap(32, 0xFF);
  for (int k : pressed) bitmap[k / 8] &= static_cast<uint8_t>(~(1u << (k % 8)));
  pudp::Frame f;
  pudp::FrameRequestBody body;
  body.Data = bitmap;
  f.RequestBody.push_back(body);
  return f;
}

struct Press {
  std::vector<int> keys;  // the keys held in this report
};
struct Wait {
  std::chrono::milliseconds d;
  bool tick = false;  // run one tick after the wait
};
using Step = std::variant<Press, Wait>;

// A trigger on a manual clock with recording collaborators.
struct Rig {
  void Start(config::KeyConfig cfg = PanelConfig()) {
    dc.Put(20002, std::move(cfg));
    trigger.DataCenter.Set(&dc);
    trigger.EventDispatcher.Set(&events);
    trigger.SetLogger(logger);
    trigger.SetObjectName(std::string(api::ObjectName));
    trigger.LoadConfig();
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (const auto* p = std::get_if<Press>(&s)) {
        auto ev = zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyStates, Report(p->keys));
        EXPECT_TRUE(trigger.HandlePressKeyEvent(*ev).ok());
      } else {
        const auto& w = std::get<Wait>(s);
        clock->Advance(w.d);
        if (w.tick) trigger.CheckPressKeyState();
      }
    }
  }
  // Every posted event: "key:type ..." for 1001, "#code" for the others.
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    for (const auto& e : events.Posted()) {
      EXPECT_EQ(e->source, api::ObjectName);
      if (e->code != api::EventKeyEvents) {
        out.push_back("#" + std::to_string(e->code));
        continue;
      }
      const auto* list = zel::AnyCast<std::vector<model::KeyEvent>>(e->data);
      if (list == nullptr) {
        out.push_back("bad data");
        continue;
      }
      std::string text;
      for (const auto& k : *list) {
        text += (text.empty() ? "" : " ") + std::to_string(k.Key) + ":" + std::to_string(k.Type);
      }
      out.push_back(text);
    }
    return out;
  }

  std::shared_ptr<platform::clock::ManualClock> clock =
      std::make_shared<platform::clock::ManualClock>();
  Manager trigger{clock};
  corvane::testing::MapDataCenter dc;
  corvane::testing::EventRecorder events;
  std::shared_ptr<corvane::testing::LineLogger> logger =
      std::make_shared<corvane::testing::LineLogger>();
};

Wait Tick(std::chrono::milliseconds d) { return Wait{d, true}; }

class TriggerTest : public ::testing::Test, public Rig {};

// Types: 1 single, 2 short, 3 long, 4 double, 5 up, 7 press, 8 repeat.
TEST(Trigger, ClassifiesKeyChanges) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want;
    size_t heldAtEnd = 0;
  };
  std::vector<Step> repeat{Press{{94}}};
  for (int i = 0; i < 20; ++i) repeat.push_back(Tick(50ms));  // held 1 s
  repeat.push_back(Press{{}});
  const Case cases[] = {
      {"press and release in one millisecond",
       {Press{{5}}, Press{{}}},
       {"5:7", "5:1", "5:5"}},
      {"long click at the first tick past the long-press time, none at the release",
       {Press{{3}}, Tick(1000ms), Tick(50ms), Tick(50ms), Press{{}}},
       {"3:7", "3:1", "3:3", "3:5"}},
      {"long click at the release when no tick ran",
       {Press{{3}}, Wait{1500ms}, Press{{}}},
       {"3:7", "3:1", "3:3", "3:5"}},
      {"double click 250 ms press to press",
       {Press{{7}}, Wait{100ms}, Press{{}}, Wait{150ms}, Press{{7}}, Wait{100ms}, Press{{}}},
       {"7:7", "7:1", "7:2", "7:5", "7:7", "7:1", "7:4", "7:5"}},
      {"no double click after 350 ms",
       {Press{{7}}, Wait{100ms}, Press{{}}, Wait{250ms}, Press{{7}}, Wait{100ms}, Press{{}}},
       {"7:7", "7:1", "7:2", "7:5", "7:7", "7:1", "7:2", "7:5"}},
      {"two keys in one report, released one by one",
       {Press{{3, 8}}, Wait{100ms}, Press{{3}}, Press{{}}},
       {"3:7", "3:1", "8:7", "8:1", "3:1 8:1", "3:1 8:5", "8:5", "3:2", "3:5"}},
      {"key 94 repeats after 300 ms, then every fourth tick; short click at the release",
       repeat,
       {"94:7", "94:1", "94:8", "94:8", "94:8", "94:8", "94:2", "94:5"}},
      {"an identical report posts nothing",
       {Press{{5}}, Press{{5}}, Press{{5}}},
       {"5:7", "5:1"},
       1},
      {"keys beyond the panel only open the task manager, on every report",
       {Press{{100, 101}}, Press{{100, 101}}, Press{{100}}, Press{{100, 101, 5}}},
       {"#1015", "#1015", "5:7", "5:1"},
       1},
      {"the VRQ tool and the explorer", {Press{{102}}, Press{{103, 104}}, Press{{}}},
       {"#1016", "#1019"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Start();
    rig.Run(c.steps);
    EXPECT_EQ(rig.Posted(), c.want);
    EXPECT_EQ(rig.trigger.HeldKeys(), c.heldAtEnd);
  }
}

TEST_F(TriggerTest, UnusableConfigurationsClassifyNothing) {
  struct Case {
    const char* name;
    std::function<void(corvane::testing::MapDataCenter&)> setUp;
  };
  const Case cases[] = {
      {"negative key count", [](auto& d) { d.Put(20002, PanelConfig(-5)); }},
      {"tag unreadable", [](auto&) {}},
      {"value of another type", [](auto& d) { d.Put(20002, std::string("key.xml")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::testing::MapDataCenter d;
    corvane::testing::EventRecorder rec;
    c.setUp(d);
    Manager m{clock};
    m.DataCenter.Set(&d);
    m.EventDispatcher.Set(&rec);
    m.SetLogger(logger);
    m.LoadConfig();
    EXPECT_EQ(m.Config().keyNumber, 0);
    auto ev = zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyStates, Report({1, 2}));
    EXPECT_TRUE(m.HandlePressKeyEvent(*ev).ok());
    EXPECT_TRUE(rec.Posted().empty());
  }
}

// A special function without keys is no combination: it would otherwise
// match every report in which nothing is pressed.
TEST_F(TriggerTest, SpecialFunctionWithoutKeysNeverMatches) {
  config::KeyConfig cfg = PanelConfig();
  config::SpecialFunction empty;
  empty.Value = 1;
  cfg.Device.Keyboard.Door.SpecialFunctions = {empty};
  Rig::Start(cfg);
  Rig::Run({Press{{}}, Press{{5}}, Press{{}}});
  EXPECT_EQ(Rig::Posted(), (std::vector<std::string>{"5:7", "5:1", "5:5"}));
}

TEST_F(TriggerTest, IgnoresReportsWithoutBody) {
  Start();
  for (zel::Any data : {zel::Any(pudp::Frame{}), zel::Any(std::string("x")), zel::Any()}) {
    auto ev = zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyStates, data);
    EXPECT_TRUE(trigger.HandlePressKeyEvent(*ev).ok());
  }
  EXPECT_TRUE(events.Posted().empty());
}

// The tick task runs on the runtime's task manager with the injected clock
// and ends with the object.
TEST_F(TriggerTest, TickTaskFollowsTheClock) {
  corvane::testing::TaskThreads tasks;
  {
    Manager m{clock};
    corvane::testing::MapDataCenter d;
    d.Put(20002, PanelConfig());
    m.DataCenter.Set(&d);
    m.EventDispatcher.Set(&events);
    m.Exception.Set(&tasks);
    m.SetLogger(logger);
    m.SetObjectName(std::string(api::ObjectName));
    auto run = zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun);
    ASSERT_TRUE(m.HandleMessage(*run).ok());
    EXPECT_EQ(events.registered, std::vector<uint32_t>{api::EventKeyStates});
    ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
    auto ev = zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyStates, Report({3}));
    ASSERT_TRUE(m.HandlePressKeyEvent(*ev).ok());
    for (int i = 0; i < 21 && !events.WaitCount(3, 0ms); ++i) {
      const int64_t calls = clock->SleepCalls();
      clock->Advance(50ms);
      ASSERT_TRUE(clock->WaitForSleepCalls(calls, 5s));
    }
    EXPECT_TRUE(events.WaitCount(3));
  }
  tasks.Join();
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager
