// The device hub and the object keys through the service's message table:
// state reports (command 1006) processed on the data-change task, key
// presses (event 1001), the device-list events and the media-program
// commands, checked by the pushes they produce.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/data_change.h"
#include "corvane/common/protocol/model/media.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager {
namespace {

namespace t = corvane::servicehandler::trellum::keyboard::command::testing;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace key = corvane::protocol::key;

constexpr uint32_t kCommand = 0x101307;
constexpr uint32_t kDisplay = 0x101301;

// Devices of one project, by serial number.
class Projects final : public corvane::servicehandler::project::project::api::IProject {
 public:
  std::mutex mu;
  std::vector<model::Device> devices;
  zel::Result<std::vector<model::Device>> GetProjectDeviceListBySN(const std::string& sn) override {
    std::lock_guard lock(mu);
    if (sn.empty()) return zel::Error("sn is empty");
    for (const auto& d : devices) {
      if (d.SN == sn) return devices;
    }
    return zel::Error("device not found");
  }
};

model::Device Dev(std::string sn, std::string modelName, std::string ip, std::string name) {
  model::Device d;
  d.SN = std::move(sn);
  d.ModelName = std::move(modelName);
  d.IP = std::move(ip);
  d.DeviceName = std::move(name);
  d.ProjectInfo.ProjectID = "P1";
  return d;
}

void AddKeys(config::KeyCommon& region, std::vector<std::pair<int64_t, int64_t>> keyActions) {
  region.Support = 1;
  for (auto [k, a] : keyActions) {
    config::Button b;
    b.ECKey = k;
    b.Functions = {{1, 1, a}};
    region.Buttons.push_back(b);
  }
}

// Device keys 10-13; screen keys 1-4 with page key 5; layer keys 40-42 with
// page key 43; input keys 20-23 with page key 24; preset keys 30-33 with
// page key 34; Save 52, Del 50, full delete 51.
config::KeyConfig Panel() {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = 96;
  AddKeys(kb.Device, {{10, 8000}, {11, 8000}, {12, 8000}, {13, 8000}});
  AddKeys(kb.Screen, {{1, 1000}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1006}});
  AddKeys(kb.Layer, {{40, 2000}, {41, 2000}, {42, 2000}, {43, 2013}});
  AddKeys(kb.Input, {{20, 3000}, {21, 3000}, {22, 3000}, {23, 3000}, {24, 3001}});
  AddKeys(kb.Preset, {{30, 4000}, {31, 4000}, {32, 4000}, {33, 4000}, {34, 4002}});
  AddKeys(kb.Function, {{50, 5001}, {51, 5002}, {52, 5000}});
  return cfg;
}

zel::List<model::Func> PageFuncs() {
  return zel::List<model::Func>{{key::ScreenPageDown, "Screen", "", 0},
                                {key::LayerPageDown, "Layer", "", 0},
                                {key::InputPageDown, "Input", "", 0},
                                {key::PresetPageDown, "Preset", "", 0}};
}

std::string D(int64_t state, int64_t k, const std::string& text = "", const std::string& icon = "") {
  return R"({"state":)" + std::to_string(state) + R"(,"key":)" + std::to_string(k) + R"(,"text":")" +
         text + R"(","icon":")" + icon + R"("})";
}

class ObjectKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc = std::make_unique<t::RealDataCenter>(Panel());
    m = std::make_shared<Manager>();
    m->Mcu.Set(&mcu);
    m->DataCenter.Set(dc->get());
    m->Pusher.Set(&sink);
    m->Ostrand.Set(&sink);
    m->EventDispatcher.Set(&events);
    m->ProjectServer.Set(&projects);
    m->SetLogger(logger);
    m->SetObjectName(std::string(api::ObjectName));
    ASSERT_TRUE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady)).ok());
  }
  void TearDown() override {
    m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
  }
  model::TrellumDataChange Report(std::string sn = "SN1") {
    model::TrellumDataChange r;
    r.SN = std::move(sn);
    r.Mode = "en";
    r.Funcs = PageFuncs();
    return r;
  }
  // Sends the report and waits until the data-change task has processed it.
  void Send(const model::TrellumDataChange& r) {
    const size_t before = logger->Count("data-change end");
    auto reply = m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, api::CommandDataChange, r));
    ASSERT_TRUE(reply.ok()) << reply.error().Text();
    WaitProcessed(before + 1);
  }
  void WaitProcessed(size_t n) {
    for (int i = 0; i < 500 && logger->Count("data-change end") < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(logger->Count("data-change end"), n);
  }
  void Press(int64_t k) {
    m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyEvents,
                                        std::vector<model::KeyEvent>{{k, 1}}));
  }
  std::vector<std::string> Commands() { return sink.Of(kCommand); }
  std::vector<std::string> Displays() { return sink.Of(kDisplay); }
  // Whether one key-display push was exactly `want`; lists them when not.
  ::testing::AssertionResult Shown(const std::string& want) {
    auto all = Displays();
    if (std::find(all.begin(), all.end(), want) != all.end()) return ::testing::AssertionSuccess();
    std::string text;
    for (const auto& d : all) text += "\n  " + d;
    return ::testing::AssertionFailure() << "no push " << want << " among" << text;
  }
  std::shared_ptr<common::Common> C() { return m->GetCommon(); }
  std::vector<model::KeyBinding> Bindings(int64_t objectType, const std::string& sn) {
    model::KeyBinding f = common::AnyBinding();
    f.ObjectType = objectType;
    f.SN = sn;
    auto b = C()->key.GetBindings(f);
    return b.ok() ? *b : std::vector<model::KeyBinding>{};
  }

  t::LidMcu mcu;
  std::unique_ptr<t::RealDataCenter> dc;
  t::PushSink sink;
  corvane::testing::EventRecorder events;
  Projects projects;
  std::shared_ptr<corvane::testing::LineLogger> logger = std::make_shared<corvane::testing::LineLogger>();
  std::shared_ptr<Manager> m;
};

TEST_F(ObjectKeysTest, ScreenKeysFromEmptyToSelectedToDeleted) {
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  m->GetDevice()->Screen().keyInCreation.SetClock([clock] { return *clock; });
  // No screens: every screen key (and, with one device, every device key) empty, with the page key.
  Send(Report());
  EXPECT_TRUE(Shown("[" + D(200, 1) + "," + D(200, 2) + "," + D(200, 3) + "," + D(200, 4) + "," +
                          D(621, 5, "Screen-1") + "]"));
  sink.Clear();
  Press(1);
  Press(1);  // within 3 s: nothing
  EXPECT_EQ(Commands(), (std::vector<std::string>{R"({"key":1,"command":1000,"payload":null})"}));
  *clock += std::chrono::seconds(4);
  Press(1);
  EXPECT_EQ(Commands().size(), 2u);

  model::TrellumDataChange r = Report();
  r.Screens = zel::List<model::Screen>{{7, 2, 1, 0, 0, "Main", "ic", 1}};
  sink.Clear();
  Send(r);
  EXPECT_TRUE(Shown("[" + D(201, 1, "Main", "ic") + "]"));
  sink.Clear();
  Press(1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":1,"command":1001,"payload":[{"id":7,"type":1,"text":"Main"}]})"}));

  // Two selected screens: pressing one of them activates it.
  r.Screens = zel::List<model::Screen>{{7, 2, 1, 1, 0, "Main", "ic", 1}, {8, 2, -1, 1, 0, "Side", "", 1}};
  Send(r);
  sink.Clear();
  Press(1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":1,"command":1002,"payload":[{"id":7,"type":1,"text":"Main"}]})"}));
  // The second screen took the first free key.
  auto screens = Bindings(model::ObjectTypeScreen, "SN1");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1].Key, 2);

  // Del armed: the press deletes the screen, Del shows 604.
  C()->DelKeyAction.Set(key::Del);
  sink.Clear();
  Press(2);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":2,"command":1004,"payload":[{"id":8,"type":1,"text":"Side"}]})"}));
  EXPECT_EQ(C()->DelKeyAction.Get(), key::InvalidAction);
  EXPECT_EQ(Displays(), (std::vector<std::string>{"[" + D(604, 50) + "]"}));

  // The screens go: their bindings are deleted.
  Send(Report());
  EXPECT_TRUE(Bindings(model::ObjectTypeScreen, "SN1").empty());
}

TEST_F(ObjectKeysTest, NoSelectedDeviceFindsNoOtherDevicesBinding) {
  model::TrellumDataChange r = Report();
  r.Screens = zel::List<model::Screen>{{7, 2, 1, 0, 0, "Main", "", 1}};
  r.Inputs = zel::List<model::Input>{{1, 2, 0, 0, 0, 1, 0, 0, "In1", ""}};
  r.Presets = zel::List<model::Preset>{{3, 1, 0, "P", ""}};
  Send(r);
  ASSERT_FALSE(Bindings(model::ObjectTypeInput, "SN1").empty());
  Send(Report(""));
  sink.Clear();
  for (int64_t k : {1, 20, 30}) Press(k);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(ObjectKeysTest, LayersOfTheActiveScreenAndScene) {
  model::TrellumDataChange r = Report();
  // Screen 0 active in PGM and PGM-locked (LockedPgm 0); screen 5 not active.
  r.Screens = zel::List<model::Screen>{{0, 2, 1, 1, 2, "A", "", 0}, {5, 2, 2, 0, 0, "B", "", 1}};
  r.Layers = zel::List<model::Layer>{
      {100, 2, 0, 2, 0, 0, 0, 0, 1, "L1", ""},   // PGM, selected
      {101, 2, 0, 2, 0, 0, 0, 0, 0, "L2", ""},   // PGM, not selected
      {102, 2, 0, 4, 0, 0, 0, 0, 0, "PVW", ""},  // other scene
      {103, 2, 5, 2, 0, 0, 0, 0, 0, "Other", ""}};
  sink.Clear();
  Send(r);
  auto layers = Bindings(model::ObjectTypeLayer, "SN1");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_TRUE(Shown("[" + D(304, 40, "L1") + "," + D(305, 41, "L2") + "," + D(300, 42) + "]"));

  // Free slots: with key 40 page 1 and key 42 page 1 taken, the next layer
  // goes to 41, the one after to 40 on page 2; a layer's own key is its key.
  r.Layers = zel::List<model::Layer>{{100, 2, 0, 2, 0, 0, 0, 0, 1, "L1", ""},
                                     {104, 2, 0, 2, 0, 0, 42, 0, 0, "Own", ""}};
  Send(r);
  r.Layers.push_back({105, 2, 0, 2, 0, 0, 0, 0, 0, "N1", ""});
  r.Layers.push_back({106, 2, 0, 2, 0, 0, 0, 0, 0, "N2", ""});
  Send(r);
  std::map<int64_t, std::pair<int64_t, int64_t>> at;
  for (const auto& b : Bindings(model::ObjectTypeLayer, "SN1")) at[b.ObjectID] = {b.Key, b.PageIndex};
  EXPECT_EQ(at[100], (std::pair<int64_t, int64_t>{40, 1}));
  EXPECT_EQ(at[104], (std::pair<int64_t, int64_t>{42, 1}));
  EXPECT_EQ(at[105], (std::pair<int64_t, int64_t>{41, 1}));
  EXPECT_EQ(at[106], (std::pair<int64_t, int64_t>{40, 2}));
  EXPECT_EQ(at.count(101), 0u);

  // A press selects the layer; with Del armed it deletes it.
  sink.Clear();
  Press(41);
  C()->DelKeyAction.Set(key::Del);
  Press(40);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":41,"command":2001,"payload":[{"id":105,"type":2,"text":"N1"}]})",
                            R"({"key":40,"command":2011,"payload":[{"id":100,"type":2,"text":"L1"}]})"}));
}

// Screens 0 and 1 each have a layer on the first layer key of page 1 in the
// same scene: removing layer 0 of screen 0 removes that binding only.
TEST_F(ObjectKeysTest, RemovingALayerKeepsTheOtherScreensLayers) {
  model::TrellumDataChange r = Report();
  auto active = [&](int64_t screen) {
    r.Screens = zel::List<model::Screen>{{0, 2, 1, 0, screen == 0 ? 1 : 0, "S0", "", 1},
                                         {1, 2, 2, 0, screen == 1 ? 1 : 0, "S1", "", 1}};
  };
  const model::Layer ofScreen1{5, 2, 1, 4, 0, 0, 0, 0, 0, "S1L5", ""};
  const model::Layer ofScreen0{0, 2, 0, 4, 0, 0, 0, 0, 0, "S0L0", ""};
  active(1);
  r.Layers = zel::List<model::Layer>{ofScreen1};
  Send(r);
  active(0);
  r.Layers = zel::List<model::Layer>{ofScreen0, ofScreen1};
  Send(r);
  auto layers = [&] {
    std::map<int64_t, std::tuple<int64_t, int64_t, int64_t>> at;  // object: key, page, screen
    for (const auto& b : Bindings(model::ObjectTypeLayer, "SN1")) at[b.ObjectID] = {b.Key, b.PageIndex, b.RelationID};
    return at;
  };
  ASSERT_EQ(layers(), (std::map<int64_t, std::tuple<int64_t, int64_t, int64_t>>{{0, {40, 1, 0}}, {5, {40, 1, 1}}}));

  r.Layers = zel::List<model::Layer>{ofScreen1};
  Send(r);
  EXPECT_EQ(layers(), (std::map<int64_t, std::tuple<int64_t, int64_t, int64_t>>{{5, {40, 1, 1}}}));
  // Screen 1 active again: its layer is on its key.
  active(1);
  sink.Clear();
  Send(r);
  EXPECT_TRUE(Shown("[" + D(301, 40, "S1L5") + "," + D(300, 41) + "," + D(300, 42) + "]"));
}

// Input 0 of type 0 (ids and types that do not filter) goes: its binding
// alone is deleted, the other inputs move up.
TEST_F(ObjectKeysTest, RemovingInputZeroDeletesItsBindingOnly) {
  model::TrellumDataChange r = Report();
  r.Inputs = zel::List<model::Input>{{0, 0, 0, 0, 0, 1, 0, 0, "Zero", ""}};
  for (int64_t i = 1; i <= 4; ++i) r.Inputs.push_back({i, 2, 0, 0, 0, 1, 0, 0, "In" + std::to_string(i), ""});
  Send(r);
  ASSERT_EQ(Bindings(model::ObjectTypeInput, "SN1").size(), 5u);
  r.Inputs.erase(r.Inputs.begin());
  Send(r);
  std::map<int64_t, std::pair<int64_t, int64_t>> at;
  for (const auto& b : Bindings(model::ObjectTypeInput, "SN1")) at[b.ObjectID] = {b.Key, b.PageIndex};
  EXPECT_EQ(at, (std::map<int64_t, std::pair<int64_t, int64_t>>{{1, {20, 1}}, {2, {21, 1}}, {3, {22, 1}}, {4, {23, 1}}}));
}

TEST_F(ObjectKeysTest, InputsFollowTheListPositions) {
  model::TrellumDataChange r = Report();
  for (int64_t i = 1; i <= 6; ++i) {
    r.Inputs.push_back({i, i == 5 ? 8 : (i == 6 ? 9 : 2), 0, 0, 0, 1, i == 3 ? 1 : 0, 0, "In" + std::to_string(i), ""});
  }
  Send(r);
  std::map<int64_t, std::pair<int64_t, int64_t>> at;
  for (const auto& b : Bindings(model::ObjectTypeInput, "SN1")) at[b.ObjectID] = {b.Key, b.PageIndex};
  EXPECT_EQ(at[1], (std::pair<int64_t, int64_t>{20, 1}));
  EXPECT_EQ(at[4], (std::pair<int64_t, int64_t>{23, 1}));
  EXPECT_EQ(at[5], (std::pair<int64_t, int64_t>{20, 2}));
  EXPECT_EQ(at[6], (std::pair<int64_t, int64_t>{21, 2}));
  EXPECT_TRUE(Shown("[" + D(621, 24, "Input-1") + "," + D(402, 20, "In1") + "," + D(402, 21, "In2") + "," +
                          D(405, 22, "In3") + "," + D(402, 23, "In4") + "]"));
  // Page 2 shows 400 on the keys without input.
  sink.Clear();
  Press(24);
  EXPECT_TRUE(Shown("[" + D(402, 20, "In5") + "," + D(402, 21, "In6") + "," + D(400, 22) + "," +
                                   D(400, 23) + "," + D(621, 24, "Input-2") + "]"));
  // Payload types: crop source 9, splice source 10.
  sink.Clear();
  Press(20);
  Press(21);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":20,"command":3000,"payload":[{"id":5,"type":9,"text":"In5"}]})",
                            R"({"key":21,"command":3000,"payload":[{"id":6,"type":10,"text":"In6"}]})"}));
  // A head insertion moves every input on and redraws page 1 with its page key.
  r.Inputs.insert(r.Inputs.begin(), model::Input{9, 2, 0, 0, 0, 0, 0, 0, "New", ""});
  sink.Clear();
  Send(r);
  EXPECT_EQ(C()->page.InputPageIndex.load(), 1);
  EXPECT_TRUE(Shown("[" + D(621, 24, "Input-1") + "," + D(401, 20, "New") + "," + D(402, 21, "In1") +
                                   "," + D(402, 22, "In2") + "," + D(405, 23, "In3") + "]"));
}

TEST_F(ObjectKeysTest, PresetSlotsAndTheArmedKeys) {
  model::TrellumDataChange r = Report();
  const std::string longName = "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80"
                               "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80";  // 30 bytes
  r.Presets = zel::List<model::Preset>{{1, 2, 0, longName, ""}, {2, 4, 1, "B", ""}, {3, 6, 2, "C", ""},
                                       {4, 1, 9, "Nine", ""}, {5, 0, -1, "Neg", ""}};
  sink.Clear();
  Send(r);
  std::map<int64_t, std::pair<int64_t, int64_t>> at;
  for (const auto& b : Bindings(model::ObjectTypePreset, "SN1")) at[b.ObjectID] = {b.Key, b.PageIndex};
  EXPECT_EQ(at[4], (std::pair<int64_t, int64_t>{31, 3}));
  EXPECT_EQ(at.count(5), 0u);  // a negative slot binds nothing
  EXPECT_TRUE(Shown("[" + D(503, 30, longName.substr(0, 27)) + "," + D(502, 31, "B") + "," + D(503, 32, "C") + "]"));
  sink.Clear();
  Press(31);
  C()->SaveKeyAction.Set(key::Save);
  Press(31);
  C()->DelKeyAction.Set(key::Del);
  Press(31);
  C()->DelKeyAction.Set(key::Del);
  Press(33);  // empty: nothing, Del consumed
  C()->FullDelKeyAction.Set(key::FullDel);
  Press(34);
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            R"({"key":1,"command":4001,"payload":[{"id":2,"type":4,"text":"B"}]})",
                            R"({"key":1,"command":4000,"payload":null})",
                            R"({"key":1,"command":4006,"payload":[{"id":2,"type":4,"text":"B"}]})",
                            R"({"key":0,"command":4005,"payload":null})"}));
  EXPECT_EQ(C()->DelKeyAction.Get(), key::InvalidAction);
  EXPECT_EQ(C()->FullDelKeyAction.Get(), key::InvalidAction);
  // Type 1 shows 501; an emptied list clears every preset key.
  r.Presets = zel::List<model::Preset>{{2, 1, 1, "B", ""}};
  sink.Clear();
  Send(r);
  EXPECT_TRUE(Shown("[" + D(500, 30) + "," + D(500, 32) + "," + D(501, 31, "B") + "]"));
  r.Presets = {};
  Send(r);
  EXPECT_TRUE(Bindings(model::ObjectTypePreset, "SN1").empty());
}

TEST_F(ObjectKeysTest, MediaProgramsOnPresetKeys) {
  model::TrellumDataChange r = Report();
  r.Presets = zel::List<model::Preset>{{1, 1, 0, "News", ""}};
  Send(r);
  auto bind = [&](std::vector<model::MediaProgramBind> list, uint32_t code) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, list));
  };
  sink.Clear();
  ASSERT_TRUE(bind({{11, 7, 30, "Intro"}, {12, 7, 31, "A very long program name"}, {0, 8, 32, "Zero"}},
                   api::CommandBindMediaProgram).ok());
  EXPECT_TRUE(Shown("[" + D(505, 30, "News/Intro") + "," + D(504, 31, "A very long pro") + "," +
                                   D(504, 32, "Zero") + "," + D(621, 34, "Preset-1") + "]"));
  // A key with a program and no preset: 0x901301, then 1020.
  sink.Clear();
  Press(31);
  ASSERT_EQ(sink.Of(0x901301), (std::vector<std::string>{R"({"selectScreenType":0})"}));
  auto posted = events.Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back()->code, 1020u);
  const auto* info = zel::AnyCast<model::MediaProgramInfo>(posted.back()->data);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ProgramID, 12);
  EXPECT_EQ(info->ServerID, 7);
  // With a preset on the key only 1020 goes, and the preset switches.
  sink.Clear();
  Press(30);
  EXPECT_TRUE(sink.Of(0x901301).empty());
  EXPECT_EQ(Commands().size(), 1u);

  // Program 0 of server 8 goes alone: the other programs stay.
  ASSERT_TRUE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventMediaProgramsDeleted,
                                                  model::DeleteProgram{8, zel::List<int64_t>{0}}))
                  .ok());
  EXPECT_EQ(Bindings(model::ObjectTypeMedia, "").size(), 2u);
  // Unbind by key, then by server.
  ASSERT_TRUE(bind({{0, 0, 31, ""}}, api::CommandUnbindMediaProgram).ok());
  EXPECT_EQ(Bindings(model::ObjectTypeMedia, "").size(), 1u);
  ASSERT_TRUE(bind({{11, 7, 31, "B"}}, api::CommandBindMediaProgram).ok());
  sink.Clear();
  ASSERT_TRUE(bind({{0, 7, -1, ""}}, api::CommandUnbindMediaProgram).ok());
  EXPECT_TRUE(Bindings(model::ObjectTypeMedia, "").empty());
  EXPECT_TRUE(Shown("[" + D(501, 30, "News") + "," + D(500, 31) + "," + D(621, 34, "Preset-1") + "]"));

  // Full delete with the preset page-down key: keys that held only a program show 500.
  ASSERT_TRUE(bind({{11, 7, 30, "Intro"}, {12, 7, 33, "Solo"}}, api::CommandBindMediaProgram).ok());
  C()->FullDelKeyAction.Set(key::FullDel);
  sink.Clear();
  Press(34);
  EXPECT_TRUE(Bindings(model::ObjectTypeMedia, "").empty());
  auto shown = Displays();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.front().find(D(500, 33)), std::string::npos) << shown.front();
  EXPECT_NE(shown.front().find(D(501, 30, "News")), std::string::npos) << shown.front();
}

TEST_F(ObjectKeysTest, LanguagePushOncePerMode) {
  Send(Report());
  Send(Report());
  model::TrellumDataChange r = Report();
  r.Mode = "zh";
  Send(r);
  EXPECT_EQ(sink.Of(0x101339), (std::vector<std::string>{R"("en")", R"("zh")"}));
}

TEST_F(ObjectKeysTest, DeviceKeysOfAProjectAndItsRegionChanges) {
  projects.devices = {Dev("SN3", "B", "10.0.0.1", "third"), Dev("SN1", "A", "10.0.0.9", "first"),
                      Dev("SN2", "A", "10.0.0.10", "second")};
  model::TrellumDataChange r = Report("SN2");
  r.Screens = zel::List<model::Screen>{{1, 2, -1, 0, 0, "S1", "", 1}, {2, 2, -1, 0, 0, "S2", "", 1},
                                       {3, 2, -1, 0, 0, "S3", "", 1}, {4, 2, -1, 0, 0, "S4", "", 1},
                                       {5, 2, -1, 0, 0, "S5", "", 1}};
  sink.Clear();
  Send(r);
  EXPECT_EQ(Displays().front(), "[" + D(101, 10, "first") + "," + D(103, 11, "second") + "," +
                                    D(101, 12, "third") + "," + D(100, 13) + "]");
  sink.Clear();
  Press(12);
  EXPECT_EQ(Commands(), (std::vector<std::string>{R"({"key":12,"command":8001,"payload":[{"id":0,"type":7,"text":"SN3"}]})"}));
  std::vector<std::pair<int64_t, int64_t>> places;
  for (const auto& b : Bindings(model::ObjectTypeScreen, "SN2")) places.push_back({b.Key, b.PageIndex});
  EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}}));

  // Deleted down to one device: the screens move to the combined layout,
  // the device keys first, in the same order.
  auto event = [&](uint32_t code, zel::Any data) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, code, std::move(data)));
  };
  const model::Device gone1 = projects.devices[0], gone2 = projects.devices[1];
  const model::Device kept = projects.devices[2];
  auto setDevices = [&](std::vector<model::Device> list) {
    std::lock_guard lock(projects.mu);
    projects.devices = std::move(list);
  };
  setDevices({gone2, kept});
  ASSERT_TRUE(event(api::EventDeviceChanged, model::DataCenterChangeMsg{{}, model::DataCenterEventType::Delete, gone1}).ok());
  Press(5);  // the screen region on page 2
  ASSERT_EQ(C()->page.ScreenPageIndex.load(), 2);
  setDevices({kept});
  sink.Clear();
  ASSERT_TRUE(event(api::EventDeviceChanged, model::DataCenterChangeMsg{{}, model::DataCenterEventType::Delete, gone2}).ok());
  places.clear();
  for (const auto& b : Bindings(model::ObjectTypeScreen, "SN2")) places.push_back({b.Key, b.PageIndex});
  EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{10, 1}, {11, 1}, {12, 1}, {13, 1}, {1, 1}}));
  EXPECT_EQ(C()->mixed.GetDeviceRegionState(), common::ScreenRegion);
  // Page 1 is drawn again: the screen keys and the device keys emptied, the
  // page key back on page 1, then the screens of page 1 on their new keys.
  EXPECT_EQ(C()->page.ScreenPageIndex.load(), 1);
  EXPECT_EQ(Displays(), (std::vector<std::string>{
                            "[" + D(200, 1) + "," + D(200, 2) + "," + D(200, 3) + "," + D(200, 4) + "," +
                                D(621, 5, "Screen-1") + "]",
                            "[" + D(200, 10) + "," + D(200, 11) + "," + D(200, 12) + "," + D(200, 13) + "]",
                            "[" + D(201, 10, "S1") + "," + D(201, 11, "S2") + "," + D(201, 12, "S3") + "," +
                                D(201, 13, "S4") + "," + D(201, 1, "S5") + "]"}));
  // A device key now acts as a screen key.
  sink.Clear();
  Press(10);
  EXPECT_EQ(Commands(), (std::vector<std::string>{R"({"key":10,"command":1001,"payload":[{"id":1,"type":1,"text":"S1"}]})"}));

  // Back to two: the screens go back, order kept.
  setDevices({gone1, kept});
  ASSERT_TRUE(event(api::EventDeviceChanged, model::DataCenterChangeMsg{{}, model::DataCenterEventType::Update, gone1}).ok());
  places.clear();
  for (const auto& b : Bindings(model::ObjectTypeScreen, "SN2")) places.push_back({b.Key, b.PageIndex});
  EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}}));
  EXPECT_EQ(C()->mixed.GetDeviceRegionState(), common::DeviceRegion);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager
