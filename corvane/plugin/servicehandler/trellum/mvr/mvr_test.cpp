#include "corvane/plugin/servicehandler/trellum/mvr/mvr.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/binary/layout.h"
#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/servicehandler/trellum/mvr/testing/fakes.h"
#include "corvane/plugin/testing/fakes.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::mvr {
namespace {

namespace model = protocol::model;
namespace config = protocol::config;
using Lines = std::vector<std::string>;

// A udp frame carrying one timing report of `id`.
protocol::udp::Frame TimingFrame(int id, bool signal) {
  model::SourceTimingMcuData t{};
  t.InterfaceID = static_cast<uint8_t>(id);
  if (signal) {
    t.HActive = 1920;
    t.VActive = 1080;
    t.FreqX100 = 6000;
  }
  protocol::binary::ByteWriter w;
  EXPECT_FALSE(protocol::binary::WriteFixed(w, t));
  protocol::udp::FrameRequestBody body;
  body.CommandCode = api::EventSourceTiming;
  body.Data = std::move(w).Take();
  protocol::udp::Frame f;
  f.RequestBody.push_back(std::move(body));
  return f;
}

config::ScreenConfig Screens() {
  config::ScreenConfig cfg;
  config::Screen side;
  side.Type = 1;
  side.MVR.Resolution = {1, 1, 1, 1};
  config::Screen main;
  main.Type = 0;
  main.MVR.Resolution = {0, 0, 1920, 1080};
  cfg.Device.Screens = {side, main};
  return cfg;
}

class MvrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.SetLogger(log);
    m.DataCenter.Set(&store);
    m.Mcu.Set(&console);
    m.FPGA.Set(&console);
    m.Pusher.Set(&pushes);
    m.Eventdispatcher.Set(&events);
    store.Put(datacenter::api::tag::DataCenterScreenXMLConfig, Screens());
    ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady)).error());
  }
  // Starts with these inputs having a signal.
  void StartWith(bool s0, bool s1, bool s2) {
    console.signal = {{0, s0}, {1, s1}, {2, s2}};
    ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun)).error());
    console.Take();
  }
  zel::Reply Report(int id, bool signal) {
    return m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventSourceTiming,
                                              zel::Any(TimingFrame(id, signal))));
  }
  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data)));
  }
  void Aging(bool on) {
    (void)m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventServiceOpenClose,
                                       zel::Any(model::OpenCloseService{7, on})));
  }
  int64_t ReplyState(const zel::Reply& r) {
    const auto* s = zel::AnyCast<model::MVRState>(r.value()->GetData());
    return s ? static_cast<int64_t>(s->State) : -100;
  }

  std::shared_ptr<corvane::testing::LineLogger> log = std::make_shared<corvane::testing::LineLogger>();
  corvane::testing::MapDataCenter store;
  corvane::testing::EventRecorder events;
  testing::FakeConsole console;
  testing::Pushes pushes;
  Manager m;
};

TEST(MvrRules, SelectionAfterSignalChangeCycleAndDirection) {
  using V = std::vector<int64_t>;
  struct {
    int64_t current;
    V enabled;
    bool aging;
    int64_t want;
  } after[] = {
      {1, {}, false, 1},  {3, {}, false, -1}, {1, {}, true, -1}, {-1, {}, false, -1},
      {-1, {1}, false, 3}, {3, {0, 2}, false, 3}, {2, {0, 2}, false, 2}, {1, {2}, false, 2},
      {1, {0}, false, 0}, {2, {0, 1}, false, 0},
  };
  for (const auto& c : after) {
    EXPECT_EQ(SourceAfterSignalChange(c.current, c.enabled, c.aging), c.want)
        << c.current << " aging " << c.aging;
  }
  struct {
    int64_t current;
    V enabled;
    int64_t want;
  } cycle[] = {
      {0, {0, 2}, 2}, {2, {0, 2}, 3}, {3, {0, 2}, 0}, {1, {0, 2}, 2},
      {-1, {1}, 1},   {2, {}, -1},    {1, {0, 1, 2}, 2}, {1, {0}, 0},
  };
  for (const auto& c : cycle) EXPECT_EQ(SourceByCycle(c.current, c.enabled), c.want) << c.current;
  struct {
    int64_t current;
    V enabled;
    int64_t direction;
    int64_t want;
  } dir[] = {
      {0, {0, 1, 2}, 1, 2}, {2, {0, 1, 2}, 2, 0}, {1, {0, 1, 2}, 1, 0}, {1, {0, 1, 2}, 5, 2},
      {3, {0, 1, 2}, 1, 0}, {3, {0, 1, 2}, 2, 0}, {-1, {}, 1, -1},      {0, {2}, 1, 2},
      {1, {0, 2}, 1, 0},
  };
  for (const auto& c : dir) {
    EXPECT_EQ(SourceByDirection(c.current, c.enabled, c.direction), c.want)
        << c.current << " dir " << c.direction;
  }
}

TEST_F(MvrTest, StartReadsTheTimingsWithoutTouchingWindows) {
  console.Fail("timing 2");
  console.signal = {{0, false}, {1, true}, {2, true}};
  ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun)).error());
  EXPECT_EQ(console.Take(), (Lines{"timing 0", "timing 1"}));
  EXPECT_EQ(m.GetMVRStates(), (MVRStates{0, 1, 0}));
  EXPECT_EQ(m.GetMVRSelectSource(), 3);
  EXPECT_EQ(log->Count("get timing by interface id failed, err: "), 1u);
}

// Timing reports, one after another from a start without signal: the
// selection, the requests and what is pushed and posted.
TEST_F(MvrTest, TimingReportsDriveSelectionWindowsAndNoSignal) {
  StartWith(false, false, false);
  EXPECT_EQ(m.GetMVRSelectSource(), -1);
  struct Step {
    const char* name;
    std::function<void()> before;
    int id;
    bool signal;
    int64_t selection;
    Lines requests;
    const char* pushed;
  } steps[] = {
      {"signal on 1: off but available", nullptr, 1, true, 3, {"nosignal 0"}, "[0,1,0]"},
      {"input 1 shown by the key", [&] { ASSERT_EQ(*m.PutNextSource(), 1); console.Take(); }, 2,
       true, 1, {"nosignal 0", "open 1 1 0,0,1920,1080"}, "[0,1,1]"},
      {"1 loses its signal: 2", nullptr, 1, false, 2, {"nosignal 0", "open 2 2 0,0,1920,1080"},
       "[0,0,1]"},
      {"only 0 left: wraps to 0", [&] { ASSERT_FALSE(Report(0, true).error()); console.Take(); }, 2,
       false, 0, {"nosignal 0", "open 0 0 0,0,1920,1080"}, "[1,0,0]"},
      {"all gone outside aging: window 0 with no-signal", nullptr, 0, false, 0,
       {"open 0 0 0,0,1920,1080", "nosignal 1"}, "[0,0,0]"},
      {"all gone in aging: closed, none", [&] { Aging(true); }, 1, false, -1,
       {"close 0", "close 1", "close 2"}, "[0,0,0]"},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.before) s.before();
    pushes.Take();
    const size_t posted = events.Posted().size();
    ASSERT_FALSE(Report(s.id, s.signal).error());
    EXPECT_EQ(m.GetMVRSelectSource(), s.selection);
    EXPECT_EQ(console.Take(), s.requests);
    auto p = pushes.Take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, api::TagMVRStateList);
    EXPECT_EQ(p[0].second, s.pushed);
    ASSERT_EQ(events.Posted().size(), posted + 1);
    EXPECT_EQ(events.Posted().back()->code, api::EventMVRStateList);
  }
}

TEST_F(MvrTest, ClosedSelectionAndEveryInputGoneBecomesNone) {
  StartWith(true, false, false);
  ASSERT_FALSE(Report(0, false).error());
  EXPECT_EQ(m.GetMVRSelectSource(), -1);
  EXPECT_EQ(console.Take(), (Lines{"close 0", "close 1", "close 2"}));
}

TEST_F(MvrTest, AFailedWindowKeepsTheSelectionAndPushesNothing) {
  StartWith(true, true, false);
  ASSERT_EQ(*m.PutNextSource(), 0);
  console.Take();
  pushes.Take();
  console.Fail("open");
  auto r = Report(0, false);  // 0 gone: 1 would open
  EXPECT_EQ(r.error().Text(),
            "in handleMCUSourceTimingChange, openWindow failed, err: set mcu screen source "
            "failed, err: device error code 2");
  EXPECT_EQ(m.GetMVRSelectSource(), 0);
  EXPECT_EQ(m.GetMVRStates(), (MVRStates{0, 1, 0}));  // the state stands
  EXPECT_TRUE(pushes.Take().empty());
}

TEST_F(MvrTest, BadReportsChangeNothing) {
  StartWith(true, false, false);
  protocol::udp::Frame none;
  struct {
    zel::Any data;
    const char* error;
  } cases[] = {
      {zel::Any(std::string("x")), "handleMCUSourceTimingChange msg.GetData() is not udp.Frame"},
      {zel::Any(TimingFrame(3, true)),
       "handleMCUSourceTimingChange timing.InterfaceID is invalid, timing.InterfaceID: 3"},
  };
  for (auto& c : cases) {
    auto r = m.HandleMessage(
        *zel::AllocMessage(zel::kMessageTypeEvent, api::EventSourceTiming, c.data));
    EXPECT_EQ(r.error().Text(), c.error);
  }
  protocol::udp::Frame shortFrame = TimingFrame(1, true);
  shortFrame.RequestBody[0].Data.resize(3);
  auto r = m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventSourceTiming,
                                              zel::Any(shortFrame)));
  EXPECT_NE(r.error().Text().find("handleMCUSourceTimingChange DecodeUserData failed, err: "),
            std::string::npos);
  EXPECT_EQ(m.GetMVRStates(), (MVRStates{1, 0, 0}));
  EXPECT_EQ(m.GetMVRSelectSource(), 3);
  EXPECT_TRUE(console.Take().empty());
}

TEST_F(MvrTest, KeyCycleAndDirectionCommand) {
  StartWith(true, false, true);
  // Enabled 0 and 2: 3 -> 0 -> 2 -> 3 (closed) -> 0.
  for (int64_t want : {0, 2, 3, 0}) ASSERT_EQ(*m.PutNextSource(), want);
  EXPECT_EQ(console.Take(), (Lines{"open 0 0 0,0,1920,1080", "open 2 2 0,0,1920,1080", "close 0",
                                   "close 1", "close 2", "open 0 0 0,0,1920,1080"}));
  EXPECT_EQ(events.Posted().size(), 4u);
  EXPECT_TRUE(pushes.Take().empty());

  auto r = Command(api::CommandSwitchSource, zel::Any(int64_t{1}));  // previous of 0: 2
  ASSERT_FALSE(r.error());
  EXPECT_EQ(ReplyState(r), 2);
  r = Command(api::CommandSwitchSource, zel::Any(std::string("1")));
  EXPECT_EQ(r.error().Text().rfind("in SwitchSource direction is not int , ", 0), 0u);
}

TEST_F(MvrTest, DirectionWithoutInputFailsAndCycleCloses) {
  StartWith(false, false, false);
  auto r = Command(api::CommandSwitchSource, zel::Any(int64_t{2}));
  EXPECT_EQ(r.error().Text(),
            "switch mvr source failed, err: mvr sources all empty,direction:2");
  EXPECT_EQ(r.value()->GetCode(), 500u);
  EXPECT_TRUE(console.Take().empty());
  r = Command(api::CommandSwitchSource, zel::Any(int64_t{0}));
  ASSERT_FALSE(r.error());
  EXPECT_EQ(ReplyState(r), -1);
  EXPECT_EQ(console.Take(), (Lines{"close 0", "close 1", "close 2"}));
}

TEST_F(MvrTest, EnableAndDisable) {
  StartWith(false, false, false);
  auto r = Command(api::CommandEnableMVR, zel::Any(int64_t{1}));
  EXPECT_EQ(r.error().Text(), "enable mvr failed, err: all mvr source is empty");
  EXPECT_EQ(r.value()->GetCode(), 500u);

  ASSERT_FALSE(Report(1, true).error());
  ASSERT_FALSE(Report(2, true).error());
  console.Take();
  // A failed open leaves the selection as it was (3), not the input.
  console.Fail("open");
  r = Command(api::CommandEnableMVR, zel::Any(int64_t{1}));
  EXPECT_EQ(r.error().Text().rfind("enable mvr failed, err: set mcu screen source failed", 0), 0u);
  EXPECT_EQ(m.GetMVRSelectSource(), 3);
  console.Heal();
  ASSERT_FALSE(Command(api::CommandEnableMVR, zel::Any(int64_t{1})).error());
  EXPECT_EQ(m.GetMVRSelectSource(), 1);
  ASSERT_FALSE(Command(api::CommandEnableMVR, zel::Any(int64_t{0})).error());
  EXPECT_EQ(m.GetMVRSelectSource(), 3);
  EXPECT_EQ(console.Take(), (Lines{"open 1 1 0,0,1920,1080", "close 0", "close 1", "close 2"}));
  r = Command(api::CommandEnableMVR, zel::Any(1.5));
  EXPECT_EQ(r.error().Text().rfind("in EnableMVR invalid message data, ", 0), 0u);
}

TEST_F(MvrTest, StateCommandsPushOnOffAndAnswerTheSelection) {
  StartWith(true, true, false);
  auto r = Command(api::CommandGetMVRState);
  EXPECT_EQ(ReplyState(r), 3);
  auto p = pushes.Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].first, api::TagMVRState);
  EXPECT_EQ(p[0].second, R"({"MVRState":0})");
  ASSERT_EQ(*m.PutNextSource(), 0);
  EXPECT_EQ(ReplyState(Command(api::CommandGetMVRState)), 0);
  EXPECT_EQ(pushes.Take()[0].second, R"({"MVRState":1})");
  r = Command(api::CommandGetMVRStateList);
  EXPECT_EQ(*zel::AnyCast<MVRStates>(r.value()->GetData()), (MVRStates{1, 1, 0}));
}

TEST_F(MvrTest, LayoutOfTheMainScreen) {
  StartWith(true, false, false);
  config::ScreenConfig noMain = Screens();
  noMain.Device.Screens.pop_back();
  store.Put(datacenter::api::tag::DataCenterScreenXMLConfig, noMain);
  ASSERT_EQ(*m.PutNextSource(), 0);
  EXPECT_EQ(console.Take(), (Lines{"open 0 0 0,0,0,0"}));  // no main screen: a zero rectangle
  store.Put(datacenter::api::tag::DataCenterScreenXMLConfig, config::ScreenConfig{});
  auto r = m.PutNextSource();  // 0 -> 3 closes; then 3 -> 0 needs the layout
  ASSERT_TRUE(r.ok());
  r = m.PutNextSource();
  EXPECT_EQ(r.error().Text(),
            "set mcu screen source failed, err: get main screen xml config failed, err:  "
            "screenConfig screen is nil");
  EXPECT_EQ(m.GetMVRSelectSource(), 3);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::mvr
