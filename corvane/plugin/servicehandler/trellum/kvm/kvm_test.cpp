// The KVM service with a recording MCU (optionally slow), a fake MVR and
// FPGA, and a preset store with the query rules of data tag 10023.
#include "corvane/plugin/servicehandler/trellum/kvm/kvm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/hwcontroller/trellum/testing/unused_mcu.h"
#include "corvane/plugin/testing/fakes.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::kvm {
namespace {

using namespace std::chrono_literals;
namespace tag = datacenter::api::tag;
using Clock = std::chrono::steady_clock;

// What reached the MCU, in order.
struct Sent {
  bool mouse = false;
  model::KVMMouseControl m;
  model::KeyboardControl k;
  Clock::time_point at;
};

class RecordingMcu final : public hwcontroller::trellum::testing::UnusedMcu,
                           public corvane::testing::Waitable {
 public:
  std::atomic<int> delayMs{0};
  zel::Error MouseControl(model::KVMMouseControl p) override {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    Add({true, p, {}, Clock::now()});
    return {};
  }
  zel::Error KeyboardControl(model::KeyboardControl p) override {
    Add({false, {}, p, Clock::now()});
    return {};
  }
  std::vector<Sent> All() const {
    std::lock_guard lock(mu);
    return sent_;
  }
  bool WaitCount(size_t n) const {
    return WaitUntil(3s, [&] { return sent_.size() >= n; });
  }
  void Clear() {
    std::lock_guard lock(mu);
    sent_.clear();
  }

 private:
  void Add(Sent s) {
    std::lock_guard lock(mu);
    sent_.push_back(s);
    Changed();
  }
  std::vector<Sent> sent_;
};

class FakeMvr final : public mvr::api::IMvr {
 public:
  std::atomic<int64_t> selected{0};
  int64_t GetMVRSelectSource() override { return selected; }
  mvr::api::MVRStates GetMVRStates() override { return {0, 0, 0}; }
  std::vector<int64_t> GetEnableSources(const mvr::api::MVRStates& s) override {
    return mvr::api::EnableSources(s);
  }
  zel::Result<int64_t> PutNextSource() override { return zel::Error("unused"); }
};

class FakeFpga final : public hwcontroller::trellum::fpga::api::IFpga {
 public:
  model::SourceState state;
  zel::Result<protocol::udp::Frame> GetFPGAMetric() override { return zel::Error("unused"); }
  zel::Result<model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override {
    return zel::Error("unused");
  }
  zel::Result<protocol::udp::Frame> GetFPGASmartScreenSource() override {
    protocol::udp::Frame f;
    auto bodies = protocol::udp::EncodeFrameRequestBody(0x000B0000, state);
    if (!bodies.ok()) return bodies.error();
    f.RequestBody = *bodies;
    return f;
  }
  zel::Result<protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t) override {
    return zel::Error("unused");
  }
  zel::Error SetNoSignal(uint8_t) override { return {}; }
};

// Presets by id, the screen file and the feature file.
class Store final : public datacenter::api::DataCenter {
 public:
  config::ScreenConfig screens;
  int64_t maxCount = 16;
  int failWrite = -1;  // the write (counted from 0) that fails
  int64_t failPreset = 0;  // a write holding this preset fails
  int writes = 0;

  zel::Result<zel::Any> GetData(tag::DataTag t, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterScreenXMLConfig) return zel::Any(screens);
    if (t == tag::DataCenterFeatureXMLConfig) {
      config::FeatureConfig f;
      f.Device.KVMPreset.MAXCount = maxCount;
      return zel::Any(f);
    }
    std::vector<model::KVMPreset> out;
    const auto* q = keys.empty() ? nullptr : zel::AnyCast<model::KVMPresetQuery>(keys[0]);
    for (const auto& [id, p] : presets_) {
      if (q && !q->IDs.IsNull() &&
          std::find(q->IDs.begin(), q->IDs.end(), id) == q->IDs.end()) {
        continue;
      }
      if (q && q->Active > 0 && p.Active != q->Active) continue;
      out.push_back(p);
    }
    return zel::Any(out);
  }
  zel::Result<zel::Any> SetData(tag::DataTag, zel::Any value, const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    if (writes++ == failWrite) return zel::Error("database is locked");
    // One preset, or a list of them written together (all or none).
    const auto* one = zel::AnyCast<model::KVMPreset>(value);
    std::vector<model::KVMPreset> list = one ? std::vector<model::KVMPreset>{*one}
                                             : *zel::AnyCast<std::vector<model::KVMPreset>>(value);
    for (const auto& p : list) {
      if (failPreset != 0 && p.ID == failPreset) return zel::Error("database is locked");
    }
    for (auto& p : list) {
      if (p.ID == 0) p.ID = ++lastID_;
      for (auto& s : p.KVMPresetInfo.MediaScreens) s.PresetID = p.ID;
      presets_[p.ID] = p;
    }
    std::this_thread::sleep_for(1ms);  // widens the window of racing adds
    return one ? zel::Any(list.front()) : zel::Any(list);
  }
  zel::Error DeleteData(tag::DataTag, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    for (int64_t id : *zel::AnyCast<std::vector<int64_t>>(keys.at(0))) presets_.erase(id);
    return {};
  }
  std::map<int64_t, model::KVMPreset> All() {
    std::lock_guard lock(mu_);
    return presets_;
  }
  void Put(model::KVMPreset p) {
    std::lock_guard lock(mu_);
    presets_[p.ID] = p;
    lastID_ = std::max(lastID_, p.ID);
  }

 private:
  std::mutex mu_;
  int64_t lastID_ = 0;
  std::map<int64_t, model::KVMPreset> presets_;
};

config::Screen MainScreen(int64_t width, int64_t height, int64_t mvrX) {
  config::Screen s;
  s.Type = 0;
  s.Layout.Width = width;
  s.Layout.Height = height;
  s.MVR.Resolution.X = mvrX;
  return s;
}

model::KVMPreset Preset(int64_t id, int64_t active, int64_t source = 0) {
  model::KVMPreset p;
  p.ID = id;
  p.Active = active;
  p.PoolIndex = id;
  p.KVMPresetInfo.Name = "P" + std::to_string(id);
  p.KVMPresetInfo.Source = source;
  p.KVMPresetInfo.MainScreenIndex = 1;
  p.KVMPresetInfo.MediaScreens = zel::List<model::KVMScreen>(std::vector<model::KVMScreen>{
      {0, id, 0, 1920, 1080}, {0, id, 1, 1280, 1024}});
  return p;
}

zel::Bytes Json(const std::string& text) { return zel::Bytes(text.begin(), text.end()); }

class KVMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.screens.Device.Screens.push_back(MainScreen(1920, 1080, 960));
    kvm.SetLogger(logger);
    kvm.Mcu.Set(&mcu);
    kvm.MVR.Set(&mvr);
    kvm.Fpga.Set(&fpga);
    kvm.DataCenter.Set(&store);
    kvm.Eventdispatcher.Set(&events);
    kvm.Exception.Set(&tasks);
  }
  void Start() {
    ASSERT_FALSE(System(zel::kSystemReady).error());
    ASSERT_FALSE(System(zel::kSystemRun).error());
  }
  void TearDown() override {
    (void)System(zel::kSystemStop);
    (void)System(zel::kSystemShutdown);
    tasks.Join();
  }
  zel::Reply System(uint32_t code) {
    return kvm.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code));
  }
  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return kvm.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data)));
  }
  zel::Reply Event(uint32_t code, zel::Any data) {
    return kvm.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, code, std::move(data)));
  }
  zel::Reply Mouse(int x, int y, int keys = 0) {
    return Event(api::EventMouse, Json(zel::Format(R"({"keyState":%d,"x":%d,"y":%d,"wheel":0})",
                                                   keys, x, y)));
  }
  zel::Reply Keys(const std::string& keys) {
    return Event(api::EventKeyboard,
                 Json(R"({"modifier_keys":2,"reserved":0,"keys":)" + keys + "}"));
  }
  // An active preset, the MVR showing its source, media mode on.
  void Forward() {
    store.Put(Preset(1, api::PresetActive, 0));
    mvr.selected = 0;
    model::KVMState state{0, protocol::key::State::MediaKeyEnable, false};
    ASSERT_FALSE(Event(api::EventKVMState, zel::Any(state)).error());
    ASSERT_TRUE(kvm.Enabled());
  }

  std::shared_ptr<corvane::testing::LineLogger> logger =
      std::make_shared<corvane::testing::LineLogger>();
  RecordingMcu mcu;
  FakeMvr mvr;
  FakeFpga fpga;
  Store store;
  corvane::testing::EventRecorder events;
  corvane::testing::TaskThreads tasks;
  KVM kvm;
};

TEST(KVMMapping, PositionsOnTheActiveScreen) {
  auto p = CalcMouseParam(Preset(1, 1), MainScreen(1920, 1080, 960));
  ASSERT_TRUE(p.ok()) << p.error().Text();
  EXPECT_EQ(p->beforeActiveScreenTotalWidth, 1920);
  EXPECT_EQ(p->totalWidth, 3200);
  EXPECT_EQ(p->maxScreenHeight, 1080);
  struct Case {
    int x, y;  // x relative to the picture's left edge
    int mx, my;
  };
  for (const auto& c : std::vector<Case>{
           {480, 540, 26213, 15533}, {960, 1080, 32767, 31067}, {0, 0, 19660, 0}}) {
    auto out = MapToMcu({1, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y), 3}, *p);
    EXPECT_EQ(out.X, c.mx) << c.x;
    EXPECT_EQ(out.Y, c.my) << c.y;
    EXPECT_EQ(out.KeyState, 1);
    EXPECT_EQ(out.Wheel, 3);
  }
  // No screen of the main index, or a size that would divide by zero.
  auto noActive = Preset(1, 1);
  noActive.KVMPresetInfo.MainScreenIndex = 7;
  EXPECT_EQ(CalcMouseParam(noActive, MainScreen(1920, 1080, 960)).error().Text(),
            "can not find active screen");
  EXPECT_FALSE(CalcMouseParam(Preset(1, 1), MainScreen(960, 1080, 960)).ok());
  EXPECT_FALSE(CalcMouseParam(Preset(1, 1), MainScreen(1920, 0, 960)).ok());
  auto flat = Preset(1, 1);
  flat.KVMPresetInfo.MediaScreens[1].ScreenHeight = 0;
  flat.KVMPresetInfo.MediaScreens[0].ScreenHeight = 0;
  EXPECT_FALSE(CalcMouseParam(flat, MainScreen(1920, 1080, 960)).ok());
}

TEST_F(KVMTest, MouseAndKeysReachTheMcuOnlyInsideThePicture) {
  Start();
  // Off: ignored, even a report that is no JSON.
  EXPECT_FALSE(Mouse(1440, 540).error());
  EXPECT_FALSE(Event(api::EventMouse, Json("{")).error());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(mcu.All().empty());

  Forward();
  ASSERT_FALSE(Mouse(1440, 540).error());
  ASSERT_TRUE(mcu.WaitCount(1));
  EXPECT_EQ(mcu.All()[0].m, (model::KVMMouseControl{0, 26213, 15533, 0}));
  ASSERT_FALSE(Mouse(5000, 5000).error());  // beyond the screen: its edge
  ASSERT_TRUE(mcu.WaitCount(2));
  EXPECT_EQ(mcu.All()[1].m, (model::KVMMouseControl{0, 32767, 31067, 0}));

  ASSERT_FALSE(Keys("[4,5,0,0,0,0]").error());
  ASSERT_TRUE(mcu.WaitCount(3));
  EXPECT_EQ(mcu.All()[2].k, (model::KeyboardControl{2, 0, {4, 5, 0, 0, 0, 0}}));

  // Leaving: all keys released, then the left edge twice, 20 ms apart.
  mcu.Clear();
  ASSERT_FALSE(Mouse(480, 0).error());  // from (1920, 1080) to (480, 0)
  ASSERT_TRUE(mcu.WaitCount(3));
  auto sent = mcu.All();
  EXPECT_FALSE(sent[0].mouse);
  EXPECT_EQ(sent[0].k, model::KeyboardControl{});
  ASSERT_TRUE(sent[1].mouse && sent[2].mouse);
  EXPECT_EQ(sent[1].m, sent[2].m);
  // The line from (1920,1080) to (480,0) crosses x 960 at y 360.
  EXPECT_EQ(sent[1].m, MapToMcu({0, 0, 360, 0}, kvm.Param()));
  EXPECT_GE(sent[2].at - sent[1].at, 15ms);

  // Left of the picture: no moves, keys replaced by an all-zero report.
  ASSERT_FALSE(Mouse(100, 100).error());
  ASSERT_FALSE(Keys("[9,0,0,0,0,0]").error());
  ASSERT_TRUE(mcu.WaitCount(4));
  std::this_thread::sleep_for(50ms);
  sent = mcu.All();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].k, model::KeyboardControl{});
  EXPECT_EQ(logger->Count("Keys:"), 0u) << "typed keys never reach the log";

  // Bad reports: their errors, nothing sent.
  EXPECT_EQ(Event(api::EventMouse, zel::Any(std::string("x"))).error().Text().rfind("parse []byte err,", 0), 0u);
  EXPECT_EQ(Event(api::EventMouse, Json(R"({"x":70000})")).error().Text().rfind("json unmarshal model.MouseControl error: ", 0), 0u);
  auto bad = Event(api::EventKeyboard, Json(R"({"keys":[4,5,"x"]})"));
  EXPECT_EQ(bad.error().Text().rfind("json unmarshal model.KVMKeyboardControl error: ", 0), 0u);
  EXPECT_EQ(bad.error().Text().find("[4,5"), std::string::npos) << "the report stays out";
  EXPECT_EQ(logger->Count("[4,5"), 0u);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(mcu.All().size(), 4u);
}

// A stop leaves the program running when the power request neither reboots
// nor powers off: forwarding stays on and reports still reach the MCU. Only
// shutdown ends the consumer; a report after it is not forwarded (and does
// not wait).
TEST_F(KVMTest, AStopKeepsForwardingAndShutdownEndsIt) {
  Start();
  Forward();
  ASSERT_FALSE(System(zel::kSystemStop).error());
  EXPECT_TRUE(kvm.Enabled());
  ASSERT_FALSE(Mouse(1440, 540).error());
  ASSERT_TRUE(mcu.WaitCount(1));
  EXPECT_EQ(mcu.All()[0].m, (model::KVMMouseControl{0, 26213, 15533, 0}));
  ASSERT_FALSE(Keys("[4,0,0,0,0,0]").error());
  ASSERT_TRUE(mcu.WaitCount(2));

  ASSERT_FALSE(System(zel::kSystemShutdown).error());
  EXPECT_FALSE(kvm.Enabled());
  ASSERT_FALSE(Mouse(1500, 540).error());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(mcu.All().size(), 2u);
}

TEST_F(KVMTest, WithASlowMcuMovesCoalesceAndButtonChangesKeepTheirOrder) {
  Start();
  Forward();
  mcu.delayMs = 60;
  ASSERT_FALSE(Mouse(1000, 100).error());  // taken by the consumer at once
  std::this_thread::sleep_for(10ms);
  for (int x = 1010; x <= 1100; x += 10) ASSERT_FALSE(Mouse(x, 100).error());
  ASSERT_FALSE(Mouse(1100, 100, 1).error());  // press: waits behind the queued move
  ASSERT_FALSE(Mouse(1100, 100, 0).error());  // release
  ASSERT_TRUE(mcu.WaitCount(4));
  std::this_thread::sleep_for(150ms);
  const auto sent = mcu.All();
  ASSERT_EQ(sent.size(), 4u) << "moves did not coalesce";
  const auto p = kvm.Param();
  EXPECT_EQ(sent[0].m, MapToMcu({0, 40, 100, 0}, p));
  EXPECT_EQ(sent[1].m, MapToMcu({0, 140, 100, 0}, p)) << "only the newest move";
  EXPECT_EQ(sent[2].m.KeyState, 1);
  EXPECT_EQ(sent[3].m.KeyState, 0);
}

TEST_F(KVMTest, EnableRule) {
  Start();
  model::KVMState on{0, protocol::key::State::MediaKeyEnable, false};
  EXPECT_EQ(Event(api::EventKVMState, zel::Any(on)).error().Text(), "no active KVM preset");
  EXPECT_FALSE(kvm.Enabled());
  store.Put(Preset(1, api::PresetActive, 0));
  ASSERT_FALSE(Event(api::EventKVMState, zel::Any(on)).error());
  EXPECT_TRUE(kvm.Enabled());
  for (model::KVMState off : {model::KVMState{1, protocol::key::State::MediaKeyEnable, false},
                              model::KVMState{0, protocol::key::State::MediaKeyOfLink, false},
                              model::KVMState{0, protocol::key::State::MediaKeyEnable, true}}) {
    ASSERT_FALSE(Event(api::EventKVMState, zel::Any(on)).error());
    ASSERT_FALSE(Event(api::EventKVMState, zel::Any(off)).error());
    EXPECT_FALSE(kvm.Enabled());
  }
  // A preset that cannot be mapped is not forwarded.
  auto broken = Preset(1, api::PresetActive, 0);
  broken.KVMPresetInfo.MainScreenIndex = 9;
  store.Put(broken);
  EXPECT_EQ(Event(api::EventKVMState, zel::Any(on)).error().Text(),
            "set KVM mouse param err,get calc mouse param err,can not find active screen");
  EXPECT_FALSE(kvm.Enabled());
}

TEST_F(KVMTest, WithoutAMainScreenForwardingIsRefused) {
  store.screens.Device.Screens.clear();
  Start();
  store.Put(Preset(1, api::PresetActive, 0));
  model::KVMState on{0, protocol::key::State::MediaKeyEnable, false};
  (void)Event(api::EventKVMState, zel::Any(on));
  EXPECT_FALSE(kvm.Enabled());
  EXPECT_FALSE(Mouse(1440, 540).error());
  EXPECT_TRUE(mcu.All().empty());
}

TEST_F(KVMTest, AddPicksTheFirstFreeSlotUpToTheMaximum) {
  store.maxCount = 4;
  for (int64_t pool : {1, 2, 4}) {
    auto p = Preset(pool, api::PresetInactive);
    store.Put(p);
  }
  Start();
  auto sent = Preset(0, api::PresetActive);
  sent.KVMPresetInfo.Name = "Desk";
  auto r = Command(api::CommandAddPreset, zel::Any(sent));
  ASSERT_FALSE(r.error()) << r.error().Text();
  const auto& added = *zel::AnyCast<model::KVMPreset>((*r)->GetData());
  EXPECT_EQ(added.PoolIndex, 3);
  EXPECT_EQ(added.KVMPresetInfo.Name, "Desk-3");
  EXPECT_EQ(added.Active, api::PresetInactive);
  r = Command(api::CommandAddPreset, zel::Any(sent));
  EXPECT_EQ(r.error().Text(), "KVM preset count is max");
  EXPECT_EQ(store.All().size(), 4u);
  EXPECT_EQ(Command(api::CommandAddPreset, zel::Any(std::string("x"))).error().Text(),
            "KVM preset count is max");
}

TEST_F(KVMTest, ParallelAddsStayWithinTheMaximumWithDistinctSlots) {
  store.maxCount = 4;
  Start();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { (void)Command(api::CommandAddPreset, zel::Any(Preset(0, 2))); });
  }
  for (auto& t : threads) t.join();
  const auto all = store.All();
  ASSERT_EQ(all.size(), 4u);
  std::set<int64_t> pools;
  for (const auto& [id, p] : all) pools.insert(p.PoolIndex);
  EXPECT_EQ(pools, (std::set<int64_t>{1, 2, 3, 4}));
}

TEST_F(KVMTest, EditAndActivateKeepOneActivePresetAndFollowTheMvr) {
  store.Put(Preset(1, api::PresetActive, 1));
  store.Put(Preset(2, api::PresetInactive, 0));
  Start();
  mvr.selected = 0;
  // Edit of an unknown id is refused, nothing stored.
  EXPECT_EQ(Command(api::CommandEditPreset, zel::Any(Preset(9, 1))).error().Text(),
            "KVM preset 9 does not exist");
  EXPECT_EQ(store.All().size(), 2u);
  // Editing preset 2 to active makes preset 1 inactive and follows the MVR.
  auto r = Command(api::CommandEditPreset, zel::Any(Preset(2, api::PresetActive, 0)));
  ASSERT_FALSE(r.error()) << r.error().Text();
  EXPECT_EQ(store.All()[1].Active, api::PresetInactive);
  EXPECT_EQ(store.All()[2].Active, api::PresetActive);
  EXPECT_TRUE(kvm.Enabled());

  // Activation: unknown ids change nothing; "active" 2 turns forwarding off.
  EXPECT_EQ(Command(api::CommandActivatePreset, zel::Any(model::ActiveKVMPresetDto{7, 1})).error().Text(),
            "KVM preset 7 does not exist");
  EXPECT_EQ(store.All()[2].Active, api::PresetActive);
  EXPECT_TRUE(kvm.Enabled());
  ASSERT_FALSE(Command(api::CommandActivatePreset, zel::Any(model::ActiveKVMPresetDto{2, 2})).error());
  EXPECT_FALSE(kvm.Enabled());
  EXPECT_EQ(store.All()[2].Active, api::PresetInactive);
  // Preset 1 (source 1) while the MVR shows input 0: stored active, not forwarded.
  ASSERT_FALSE(Command(api::CommandActivatePreset, zel::Any(model::ActiveKVMPresetDto{1, 1})).error());
  EXPECT_EQ(store.All()[1].Active, api::PresetActive);
  EXPECT_FALSE(kvm.Enabled());

  // A failed write in the walk puts the earlier presets back.
  store.failWrite = store.writes + 1;  // preset 1 is written, preset 2 fails
  EXPECT_EQ(Command(api::CommandActivatePreset, zel::Any(model::ActiveKVMPresetDto{2, 1})).error().Text(),
            "database is locked");
  EXPECT_EQ(store.All()[1].Active, api::PresetActive);
  EXPECT_EQ(store.All()[2].Active, api::PresetInactive);

  // Deleting the active preset of the selected input turns forwarding off.
  mvr.selected = 1;
  ASSERT_FALSE(Command(api::CommandActivatePreset, zel::Any(model::ActiveKVMPresetDto{1, 1})).error());
  EXPECT_TRUE(kvm.Enabled());
  ASSERT_FALSE(Command(api::CommandDeletePresets, zel::Any(std::vector<int64_t>{1})).error());
  EXPECT_FALSE(kvm.Enabled());
  r = Command(api::CommandListPresets);
  ASSERT_FALSE(r.error());
  ASSERT_EQ(zel::AnyCast<std::vector<model::KVMPreset>>((*r)->GetData())->size(), 1u);
}

// Editing a preset to active changes it and the others in one write: when
// the edited preset cannot be stored, the active one stays active.
TEST_F(KVMTest, EditToActiveIsOneWrite) {
  store.Put(Preset(1, api::PresetActive, 0));
  store.Put(Preset(2, api::PresetInactive, 0));
  store.Put(Preset(3, api::PresetInactive, 1));
  Start();
  mvr.selected = 0;
  store.failPreset = 2;
  model::KVMPreset edited = Preset(2, api::PresetActive, 0);
  edited.KVMPresetInfo.Name = "renamed";
  EXPECT_EQ(Command(api::CommandEditPreset, zel::Any(edited)).error().Text(), "database is locked");
  auto all = store.All();
  EXPECT_EQ(all[1].Active, api::PresetActive);
  EXPECT_EQ(all[2].Active, api::PresetInactive);
  EXPECT_EQ(all[2].KVMPresetInfo.Name, "P2");
  EXPECT_FALSE(kvm.Enabled());
  // Stored: one write, preset 2 active and renamed, the others inactive.
  store.failPreset = 0;
  const int before = store.writes;
  auto r = Command(api::CommandEditPreset, zel::Any(edited));
  ASSERT_FALSE(r.error()) << r.error().Text();
  EXPECT_EQ(store.writes, before + 1);
  all = store.All();
  EXPECT_EQ(all[1].Active, api::PresetInactive);
  EXPECT_EQ(all[2].Active, api::PresetActive);
  EXPECT_EQ(all[3].Active, api::PresetInactive);
  EXPECT_EQ(zel::AnyCast<model::KVMPreset>((*r)->GetData())->KVMPresetInfo.Name, "renamed");
  EXPECT_TRUE(kvm.Enabled());
}

TEST_F(KVMTest, MediaModeSwitchNeedsAnInputWithSignal) {
  Start();
  auto r = Command(api::CommandMediaOnOff);
  EXPECT_EQ((*r)->GetCode(), 116u);
  EXPECT_EQ(r.error().Text(), "mvr无源,无法开启或者关闭kvm");
  EXPECT_TRUE(events.Posted().empty());
  fpga.state.HDMIState = 1;
  r = Command(api::CommandMediaOnOff);
  ASSERT_FALSE(r.error());
  EXPECT_EQ((*r)->GetCode(), 0u);
  auto e = events.Wait(api::EventMediaMode, 1s);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->source, std::string(api::ObjectName));
  events.postError = zel::Error("queue closed");
  r = Command(api::CommandMediaOnOff);
  EXPECT_EQ((*r)->GetCode(), 500u);
  EXPECT_EQ(r.error().Text(), "queue closed");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::kvm
