#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

corvane::protocol::udp::Frame KeyReport(uint16_t device, std::vector<uint8_t> data) {
  corvane::protocol::udp::Frame f;
  f.FrameBody.DeviceIndex = device;
  f.RequestBody.resize(1);
  f.RequestBody[0].Data = std::move(data);
  return f;
}

class PowerTest : public SystemFixture {
 protected:
  void Start(int64_t period = 100) {
    config::KeyConfig keys;
    keys.Device.Keyboard.PressKeyExcuseTime = period;
    dc.Put(tag::DataCenterKeyManagerXMLConfig, keys);
    clock = std::make_shared<platform::clock::ManualClock>();
    Build(clock);
    ethernet.info = zel::Error("no adapters");
    ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  }
  void Press() { (void)Event(api::EvCapOrPowerKey, KeyReport(0, {0, 0})); }
  void Release() { (void)Event(api::EvCapOrPowerKey, KeyReport(0, {0, 1})); }
  // Moves the clock in check periods, letting the check task see each tick.
  void Advance(std::chrono::milliseconds total) {
    for (auto done = 0ms; done < total; done += 100ms) {
      ASSERT_TRUE(clock->WaitForSleepers(2, 5s));  // the key check and the FPGA log
      clock->Advance(100ms);
    }
  }
  bool WaitForPower(size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (power->Calls().size() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::shared_ptr<platform::clock::ManualClock> clock;
};

TEST_F(PowerTest, ShortPressPushesThePromptOnce) {
  Start(10000);  // no check tick during the press
  Press();
  Press();  // a second press while down changes nothing
  ASSERT_TRUE(clock->WaitForSleepers(2, 5s));
  clock->Advance(5000ms);
  Release();  // exactly 5000 ms: still short
  Release();  // a release while up changes nothing
  ASSERT_EQ(pusher.Of(api::PushPowerKeyTip).size(), 1u);
  EXPECT_EQ(pusher.Of(api::PushPowerKeyTip)[0].json, R"({"key":0,"command":7000,"payload":null})");
  EXPECT_TRUE(power->Calls().empty());
}

TEST_F(PowerTest, OtherDevicesAndInputsNeverChangeTheKey) {
  Start();
  (void)Event(api::EvCapOrPowerKey, KeyReport(1, {0, 0}));
  (void)Event(api::EvCapOrPowerKey, KeyReport(0, {1, 0}));
  (void)Event(api::EvCapOrPowerKey, KeyReport(0, {}));
  (void)Event(api::EvCapOrPowerKey, KeyReport(0, {0}));
  Release();
  EXPECT_TRUE(pusher.Of(api::PushPowerKeyTip).empty());
  EXPECT_EQ(log->Count("mcu report power key data is empty"), 1u);
  EXPECT_EQ(log->Count("mcu report power key level is 0"), 1u);
}

TEST_F(PowerTest, LongPressPowersOffOnceWhileHeld) {
  Start();
  Press();
  Advance(5000ms);
  // The check at 5000 ms starts the sequence: push, stop broadcast, 1 s wait.
  ASSERT_TRUE(pusher.WaitCount(api::PushPowerOption, 1));
  ASSERT_TRUE(clock->WaitForSleepers(2, 5s));
  clock->Advance(1s);
  ASSERT_TRUE(WaitForPower(1));
  Advance(3000ms);
  Release();
  EXPECT_EQ(power->Calls(), std::vector<platform::power::Action>{platform::power::Action::Shutdown});
  EXPECT_EQ(pusher.Of(api::PushPowerOption)[0].json, R"({"option":2})");
  EXPECT_TRUE(pusher.Of(api::PushPowerKeyTip).empty());
  EXPECT_EQ(broadcasts, std::vector<uint32_t>{zel::kSystemStop});
}

TEST_F(PowerTest, WithoutKeyXMLLongPressDoesNothing) {
  clock = std::make_shared<platform::clock::ManualClock>();
  Build(clock);
  ethernet.info = zel::Error("no adapters");
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  Press();
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  clock->Advance(10s);
  Release();
  EXPECT_TRUE(power->Calls().empty());
  EXPECT_TRUE(pusher.Of(api::PushPowerKeyTip).empty());
}

struct OptionCase {
  uint8_t option;
  uint32_t code;
  std::vector<platform::power::Action> actions;
  bool stops;
};

class PowerOptionTest : public SystemFixture {};

TEST_F(PowerOptionTest, EveryOption) {
  using platform::power::Action;
  const OptionCase cases[] = {{0, 0, {Action::Reboot}, true},
                              {1, 0, {}, true},
                              {2, 0, {Action::Shutdown}, true},
                              {3, 0, {}, true},
                              {9, 500, {}, false}};
  for (const auto& c : cases) {
    power = std::make_shared<platform::power::RecordingPower>();
    broadcasts.clear();
    Build();
    auto r = Command(api::CmdSetPower, model::PowerOption{c.option});
    EXPECT_EQ(CodeOf(r), c.code) << int(c.option);
    EXPECT_EQ(power->Calls(), c.actions) << int(c.option);
    EXPECT_EQ(broadcasts.size(), c.stops ? 1u : 0u) << int(c.option);
    EXPECT_EQ(pusher.Of(api::PushPowerOption).size(), c.stops ? 1u : 0u);
    manager.reset();
    pusher.~FakePusher();
    new (&pusher) FakePusher();
  }
}

TEST_F(PowerOptionTest, FailedRebootIsReported) {
  power->error = zel::Error("reboot failed: systemctl: exit status 1");
  Build();
  auto r = Command(api::CmdSetPower, model::PowerOption{0});
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(ErrorText(r), "reboot failed: systemctl: exit status 1");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
