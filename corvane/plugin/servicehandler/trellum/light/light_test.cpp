// The light service against a light store over a plain list, a recording
// MCU and the shipped-style light configuration.
#include "corvane/plugin/servicehandler/trellum/light/light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/plugin/hwcontroller/trellum/testing/unused_mcu.h"
#include "corvane/plugin/testing/fakes.h"

namespace corvane::servicehandler::trellum::light {
namespace {

namespace tag = datacenter::api::tag;
using LightList = std::vector<model::Light>;
using corvane::testing::EventRecorder;
using corvane::testing::LineLogger;

constexpr char kConfig[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Corvane version="1.0.0"><Device><Lights>
  <Light LightType="0">
    <LightOne Index="1" Position="1" McuValue="10" OnHoldTime="5" OffHoldTime="6" Support="1">
      <OnOff Value="1"/><Brightness Value="50" Coefficient="1"/><Color><R Value="1"/><G Value="2"/><B Value="3"/></Color>
    </LightOne>
    <LightOne Index="2" Position="2" McuValue="11" Support="1">
      <OnOff Value="1"/><Brightness Value="50" Coefficient="2"/>
    </LightOne>
    <LightOne Index="3" Position="9" McuValue="12" Support="0"/>
  </Light>
  <Light LightType="1">
    <LightOne Index="1" Position="3" McuValue="2" Support="1">
      <OnOff Value="0"/><Brightness Value="40" Coefficient="2.55"/>
    </LightOne>
  </Light>
  <Light LightType="3">
    <LightOne Index="1" Position="5" McuValue="4" Support="1"><Brightness Value="100" Coefficient="1"/></LightOne>
  </Light>
  <Light LightType="4">
    <LightOne Index="1" Position="6" McuValue="0" OnHoldTime="100" OffHoldTime="100" Support="1">
      <OnOff Value="1"/><Brightness Value="1" Coefficient="1"/>
    </LightOne>
  </Light>
  <Light LightType="5">
    <LightOne Index="1" Position="7" McuValue="1" Support="0"><Color><R Value="7"/><G Value="8"/><B Value="9"/></Color></LightOne>
  </Light>
</Lights></Device></Corvane>)";

// The light table and the light configuration: tag 20003 answers the
// configuration, 10012 reads (by LightReq) and updates rows, 10013 inserts a
// row when its type and index are new.
class LightStore final : public datacenter::api::DataCenter {
 public:
  LightStore() { EXPECT_FALSE(config::UnmarshalXML(kConfig, cfg)); }
  config::LightConfig cfg;
  bool configMissing = false;

  zel::Result<zel::Any> GetData(tag::DataTag t, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterLightManagerXMLConfig) {
      if (configMissing) return zel::Error("light.xml missing");
      return zel::Any(cfg);
    }
    if (t != tag::DataCenterLight || keys.empty()) return zel::Error("unexpected read");
    const auto* req = zel::AnyCast<model::LightReq>(keys[0]);
    if (req == nullptr) return zel::Error("not a LightReq");
    LightList out;
    for (const auto& l : rows_) {
      if ((req->LightType == -1 || l.LightType == req->LightType) &&
          (req->Index == -1 || l.Index == req->Index)) {
        out.push_back(l);
      }
    }
    if (out.empty()) return zel::Error("get light failed . lightArr is empty");
    return zel::Any(out);
  }
  zel::Result<zel::Any> SetData(tag::DataTag t, zel::Any value,
                                const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    const auto* light = zel::AnyCast<model::Light>(value);
    if (light == nullptr) return zel::Error("not a Light");
    model::Light row = *light;
    row.Mode = 0;
    row.Position = 0;
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const model::Light& l) {
      return l.LightType == row.LightType && l.Index == row.Index;
    });
    if (t == tag::DataCenterLight) {
      if (it != rows_.end()) *it = row;
      return zel::Any(*light);
    }
    if (t == tag::DataCenterLightInit) {
      if (it == rows_.end()) {
        rows_.push_back(row);
        return zel::Any(row);
      }
      return zel::Any(*it);
    }
    return zel::Error("unexpected write");
  }
  zel::Error DeleteData(tag::DataTag, const datacenter::api::Keys&) override {
    return zel::Error("unexpected delete");
  }
  LightList Rows() {
    std::lock_guard lock(mu_);
    return rows_;
  }
  void SetRows(LightList rows) {
    std::lock_guard lock(mu_);
    rows_ = std::move(rows);
  }

 private:
  std::mutex mu_;
  LightList rows_;
};

// Records every SetMcuLight call; a device index in `fail` refuses it.
class LightMcu final : public hwcontroller::trellum::testing::UnusedMcu {
 public:
  struct Call {
    std::vector<model::LightMcu> records;
    int64_t device;
  };
  std::map<int64_t, zel::Error> fail;
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  zel::Error SetMcuLight(std::vector<model::LightMcu> records, int64_t device) override {
    std::lock_guard lock(mu_);
    if (auto f = fail.find(device); f != fail.end()) return f->second;
    calls_.push_back({std::move(records), device});
    return {};
  }

 private:
  std::mutex mu_;
  std::vector<Call> calls_;
};

model::Light L(int64_t type, int64_t index, int64_t onOff, int64_t brightness,
               model::Color color = {}, int64_t mode = 0) {
  model::Light l;
  l.LightType = type;
  l.Index = index;
  l.OnOff = onOff;
  l.Brightness = brightness;
  l.Color = color;
  l.Mode = mode;
  return l;
}

model::LightMcu M(uint8_t index, uint8_t brightness, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
                  uint16_t on = 0, uint16_t off = 0) {
  return {.Index = index, .Mode = 0, .Brightness = brightness, .R = r, .G = g, .B = b,
          .OnHoldTime = on, .OffHoldTime = off};
}

class LightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.SetLogger(log);
    manager.DataCenter.Set(&store);
    manager.Mcu.Set(&mcu);
    manager.Eventdispatcher.Set(&events);
    ASSERT_FALSE(System(zel::kSystemReady).error());
  }
  zel::Reply System(uint32_t code) {
    return manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code));
  }
  zel::Reply Set(LightList lights) {
    LightList* ref = &lights;
    return manager.HandleMessage(
        *zel::AllocMessage(zel::kMessageTypeCommand, 1014, zel::Any(ref), "test"));
  }
  zel::Reply Get() {
    return manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 1015));
  }
  static uint32_t Code(const zel::Reply& r) {
    auto* m = dynamic_cast<const zel::IMessage*>(r->get());
    return m ? m->GetCode() : 999;
  }
  // Runs the start: defaults seeded, then the stored lights restored.
  void Start() { ASSERT_FALSE(System(zel::kSystemRun).error()); }

  std::shared_ptr<LineLogger> log = std::make_shared<LineLogger>();
  LightStore store;
  LightMcu mcu;
  EventRecorder events;
  Manager manager;
};

TEST(LightConversion, BrightnessIsTruncatedCoefficientTimesValueHeldToTheMcuRange) {
  const struct {
    int64_t brightness;
    float coefficient;
    uint8_t want;
  } cases[] = {
      {100, 2.55f, 200},  // the coefficient counts as 2
      {200, 2.0f, 255},   // full brightness, not 400 mod 256
      {80, 1.0f, 80},     {50, 0.9f, 0},  {100, 0.0f, 0},
      {-5, 1.0f, 0},      {1LL << 40, 3.0f, 255},
      {10, 1e20f, 0},  // a coefficient beyond 32 bits counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brightness << " x " << c.coefficient);
    EXPECT_EQ(McuBrightness(c.brightness, c.coefficient), c.want);
  }
}

TEST_F(LightTest, StartSeedsDefaultsThenRestoresThemAndAsksForTheMidiLights) {
  Start();
  // Supported lights only, with their configured defaults.
  EXPECT_EQ(store.Rows(), (LightList{L(0, 1, 1, 50, {1, 2, 3}), L(0, 2, 1, 50), L(1, 1, 0, 40),
                                     L(3, 1, 0, 100), L(4, 1, 1, 1)}));
  // Restore: each stored light by its own row, main MCU only.
  auto calls = mcu.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device, 0);
  EXPECT_EQ(calls[0].records,
            (std::vector<model::LightMcu>{M(10, 50, 1, 2, 3, 5, 6), M(11, 100), M(2, 0),
                                          M(4, 0)}));
  auto sent = events.Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->code, 1009u);
  EXPECT_EQ(sent[0]->source, "servicehandler.trellum.light");
}

TEST_F(LightTest, GooseNeckLampsAreSetAsOneGroupAndOtherLightsByTheirOwnEntry) {
  Start();
  mcu.Clear();
  auto r = Set({L(0, 2, 1, 100, {9, 8, 7}, 1), L(0, 1, 1, 10), L(1, 1, 1, 100, {300, 2, 3}),
                L(4, 1, 0, 80, {10, 20, 30}), L(2, 7, 1, 50)});
  ASSERT_FALSE(r.error()) << r.error().Text();
  EXPECT_EQ(Code(r), 0u);
  auto calls = mcu.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Every supported lamp with the first goose-neck light's values, then the
  // ambient light; the unconfigured logo light is left out.
  EXPECT_EQ(calls[0].device, 0);
  EXPECT_EQ(calls[0].records, (std::vector<model::LightMcu>{M(10, 100, 9, 8, 7, 5, 6),
                                                            M(11, 200, 9, 8, 7), M(2, 200, 44, 2, 3)}));
  // Knob light off: brightness 0, colour kept.
  EXPECT_EQ(calls[1].device, 1);
  EXPECT_EQ(calls[1].records, (std::vector<model::LightMcu>{M(0, 0, 10, 20, 30, 100, 100)}));

  // Every stored goose-neck row has the first one's values; mode is not kept.
  auto got = Get();
  ASSERT_FALSE(got.error());
  const auto* lights = zel::AnyCast<LightList>((*got)->GetData());
  ASSERT_NE(lights, nullptr);
  LightList want{L(0, 1, 1, 100, {9, 8, 7}), L(0, 2, 1, 100, {9, 8, 7}),
                 L(1, 1, 1, 100, {300, 2, 3}), L(3, 1, 0, 100), L(4, 1, 0, 80, {10, 20, 30})};
  const int64_t positions[] = {1, 2, 3, 5, 6};
  for (size_t i = 0; i < want.size(); ++i) want[i].Position = positions[i];
  EXPECT_EQ(*lights, want);
}

TEST_F(LightTest, EmptyAndMidiOnlyRequests) {
  Start();
  mcu.Clear();
  auto r = Set({});
  EXPECT_FALSE(r.error());
  EXPECT_EQ(Code(r), 0u);
  EXPECT_TRUE(mcu.Calls().empty());

  ASSERT_FALSE(Set({L(4, 1, 1, 3)}).error());
  auto calls = mcu.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device, 1);
}

TEST_F(LightTest, McuFailureAnswers500AndStoresNothing) {
  Start();
  const LightList before = store.Rows();
  const struct {
    int64_t device;
    const char* want;
  } cases[] = {
      {0, "set normal light to mcu failed . error SetMcuLight response error code:2"},
      {1, "set midi light to mcu failed . error SetMcuLight response error code:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    mcu.fail = {{c.device, zel::Error("SetMcuLight response error code:2")}};
    mcu.Clear();
    auto r = Set({L(1, 1, 1, 10), L(4, 1, 1, 10)});
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(Code(r), 500u);
    EXPECT_EQ(store.Rows(), before);
    // A failed main MCU keeps the MIDI MCU from being set.
    if (c.device == 0) EXPECT_TRUE(mcu.Calls().empty());
  }
}

TEST_F(LightTest, BadDataAndUnconfiguredRows) {
  Start();
  // Not a list reference: 500 without an error value.
  auto r = manager.HandleMessage(
      *zel::AllocMessage(zel::kMessageTypeCommand, 1014, zel::Any(std::string("x"))));
  EXPECT_FALSE(r.error());
  EXPECT_EQ(Code(r), 500u);
  EXPECT_EQ(log->Count("Light parse data failed"), 1u);

  // A stored row without a configured entry: 500 with the list so far.
  auto rows = store.Rows();
  rows.insert(rows.begin() + 1, L(0, 8, 0, 0));
  store.SetRows(rows);
  auto got = Get();
  EXPECT_EQ(got.error().Text(), "must be one of 1,2,3");
  EXPECT_EQ(Code(got), 500u);
  const auto* lights = zel::AnyCast<LightList>((*got)->GetData());
  ASSERT_NE(lights, nullptr);
  EXPECT_EQ((*lights)[0].Position, 1);
  EXPECT_EQ((*lights)[1].Position, 0);
}

TEST_F(LightTest, StopSwitchesEveryLightOffButTheBacklight) {
  Start();
  mcu.Clear();
  ASSERT_FALSE(System(zel::kSystemStop).error());
  auto calls = mcu.Calls();
  ASSERT_EQ(calls.size(), 2u);
  std::sort(calls.begin(), calls.end(), [](auto& a, auto& b) { return a.device < b.device; });
  // Unsupported lamps too, brightness 0 and the configured colour.
  EXPECT_EQ(calls[0].records, (std::vector<model::LightMcu>{M(10, 0, 1, 2, 3, 5, 6), M(11, 0),
                                                            M(12, 0), M(2, 0)}));
  EXPECT_EQ(calls[1].records,
            (std::vector<model::LightMcu>{M(0, 0, 0, 0, 0, 100, 100), M(1, 0, 7, 8, 9)}));

  // A failing main MCU still lets the MIDI MCU be switched off.
  mcu.Clear();
  mcu.fail = {{0, zel::Error("timeout")}};
  ASSERT_FALSE(System(zel::kSystemStop).error());
  ASSERT_EQ(mcu.Calls().size(), 1u);
  EXPECT_EQ(mcu.Calls()[0].device, 1);
  EXPECT_EQ(log->Count("device shutdown set mcu by"), 1u);
}

TEST(LightStart, AStopBeforeReadySetsNothing) {
  // A start that fails in another object stops the objects made so far.
  LightStore store;
  LightMcu mcu;
  Manager m;
  m.DataCenter.Set(&store);
  m.Mcu.Set(&mcu);
  EXPECT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());
  EXPECT_TRUE(mcu.Calls().empty());
}

TEST_F(LightTest, UpgradeFinishedRestoresAndAMissingConfigurationSetsNothing) {
  Start();
  mcu.Clear();
  auto r = manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1004));
  EXPECT_FALSE(r.error());
  EXPECT_EQ(mcu.Calls().size(), 1u);
  EXPECT_EQ(events.Posted().size(), 2u);

  store.configMissing = true;
  mcu.Clear();
  EXPECT_EQ(Set({L(1, 1, 1, 1)}).error().Text(), "light.xml missing");
  ASSERT_FALSE(System(zel::kSystemStop).error());
  EXPECT_TRUE(mcu.Calls().empty());
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::light
