#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/common.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {
namespace {

namespace t = corvane::servicehandler::trellum::keyboard::command::testing;

config::KeyFunction Fn(int64_t op, int64_t mode, int64_t command) { return {op, mode, command}; }
config::Button Btn(int64_t key, std::vector<config::KeyFunction> fns) {
  config::Button b;
  b.ECKey = key;
  b.LongPressTime = 1000;
  for (auto& f : fns) b.Functions.push_back(f);
  return b;
}
config::Command Combo(int64_t value, int64_t multi, std::string text) {
  config::Command c;
  c.Value = value;
  c.Multi = multi;
  c.Combination = std::move(text);
  return c;
}

// Device keys 12, 10, 11 (and 30); screen keys 20, 21 with page key 22 and
// key 30 again; preset keys 40, 41 with page key 42; input keys 45, 46 with
// page key 47; Ctrl 50, full delete 51, delete 52. No page-up key.
config::KeyConfig Panel() {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = 96;
  kb.Device.Support = 1;
  kb.Device.Buttons = {Btn(12, {Fn(1, 1, 8000)}), Btn(10, {Fn(1, 1, 8000)}),
                       Btn(11, {Fn(1, 1, 8000)}), Btn(30, {Fn(1, 1, 8001)})};
  kb.Screen.Support = 1;
  kb.Screen.Buttons = {Btn(20, {Fn(1, 1, 1000)}), Btn(21, {Fn(1, 1, 1000)}),
                       Btn(22, {Fn(1, 1, 1006)}), Btn(30, {Fn(1, 1, 1004)}),
                       Btn(23, {Fn(1, 1, 1001), Fn(1, 1, 1002), Fn(1, 0, 1003)})};
  kb.Screen.Commands = {Combo(5019, 1, "5005,1000"), Combo(5020, 0, "5005,1001")};
  kb.Input.Support = 1;
  kb.Input.Buttons = {Btn(45, {Fn(1, 1, 3000)}), Btn(46, {Fn(1, 1, 3000)}), Btn(47, {Fn(1, 1, 3001)})};
  kb.Preset.Support = 1;
  kb.Preset.Buttons = {Btn(40, {Fn(1, 1, 4000)}), Btn(41, {Fn(1, 1, 4000)}), Btn(42, {Fn(1, 1, 4002)})};
  kb.Function.Support = 1;
  kb.Function.Buttons = {Btn(50, {Fn(1, 1, 5005)}), Btn(51, {Fn(1, 1, 5002)}), Btn(52, {Fn(1, 1, 5001)})};
  kb.Other.Support = 0;
  kb.Other.Buttons = {Btn(60, {Fn(1, 1, 7000)})};
  kb.Other.Commands = {Combo(7000, 1, "7000,7000")};
  return cfg;
}

model::Func PageFunc(Action a, std::string name) {
  model::Func f;
  f.FuncID = a;
  f.FuncName = std::move(name);
  f.Icon = "page.png";
  return f;
}

model::KeyBinding Bind(int64_t key, int64_t type, int64_t page, int64_t id, std::string content,
                       std::string sn = "A", key::State state = key::ScreenKeyOfScreenNoSelected) {
  model::KeyBinding b;
  b.Key = key;
  b.SN = std::move(sn);
  b.ObjectID = id;
  b.ObjectType = type;
  b.PageIndex = page;
  b.Content = std::move(content);
  b.State = state;
  return b;
}

class CommonTest : public ::testing::Test {
 protected:
  CommonTest() {
    CommonComponent c;
    c.Logger = logger;
    c.DataCenter = dc.get();
    c.Pusher = &sink;
    c.Ostrand = &sink;
    c.EventDispatcher = &events;
    c.SourceName = "servicehandler.trellum.keyboard.command";
    common = std::make_unique<Common>(c);
  }
  void SelectDevice(std::string sn = "A") {
    model::TrellumDataChange d;
    d.SN = std::move(sn);
    d.Funcs = {PageFunc(key::ScreenPageDown, "Page"), PageFunc(key::PresetPageDown, "Scene"),
               PageFunc(key::InputPageDown, "Input"), PageFunc(key::Del, "Delete")};
    common->mixed.SetCurrentDeviceData(d);
  }
  // The key displays of every 0x101301 push since the last call, one text each.
  std::vector<std::string> Displays() {
    auto out = sink.Of(PushKeyDisplays);
    sink.Clear();
    return out;
  }

  t::RealDataCenter dc{Panel()};
  t::PushSink sink;
  corvane::testing::EventRecorder events;
  std::shared_ptr<corvane::testing::LineLogger> logger = std::make_shared<corvane::testing::LineLogger>();
  std::unique_ptr<Common> common;
};

TEST_F(CommonTest, ActionTableFirstMatchWins) {
  struct Single {
    int64_t key, op;
    model::FuncModeType mode;
    Action want;  // InvalidAction: not found
  };
  const Single singles[] = {
      {23, 1, model::LayerMode, key::ScreenSelect},     // the first of two functions
      {23, 1, model::DefaultMode, key::ScreenUnselect}, // another mode
      {30, 1, model::LayerMode, key::DeviceActive},     // the device region comes first
      {10, 2, model::LayerMode, key::InvalidAction},    // no entry for the event type
      {60, 1, model::LayerMode, key::InvalidAction},    // an unsupported region
  };
  for (const auto& s : singles) {
    auto got = common->key.GetSingleAction(s.key, s.op, s.mode);
    if (s.want == key::InvalidAction) {
      EXPECT_EQ(got.error().Text(),
                zel::Format("not found action with key[%d], operation[%d] ,mode[%d]", s.key, s.op,
                            static_cast<int64_t>(s.mode)));
    } else {
      ASSERT_TRUE(got.ok()) << s.key;
      EXPECT_EQ(*got, s.want) << s.key;
    }
  }
  EXPECT_EQ(*common->key.GetMultiAction("5005,1000"), key::Swap);
  EXPECT_EQ(common->key.GetMultiAction("1000,5005").error().Text(),
            "not found action with actionCombine[1000,5005]");
  EXPECT_FALSE(common->key.GetMultiAction("5005,1001").ok());  // Multi 0
  EXPECT_FALSE(common->key.GetMultiAction("7000,7000").ok());  // unsupported region

  EXPECT_EQ(common->key.GetKeysByAction({key::DeviceSelect}), (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(common->key.GetKeysByAction({key::Swap, key::ScreenCreate}),
            (std::vector<int64_t>{-1, 20, 21}));
  EXPECT_TRUE(common->key.GetKeysByAction({key::PowerOffTip}).empty());
  EXPECT_FALSE(common->HasPageUpKey);
}

TEST(PageTest, MaxPage) {
  auto on = [](std::vector<int64_t> pages) {
    std::vector<model::KeyBinding> out;
    for (int64_t p : pages) out.push_back(Bind(1, 1, p, 1, "x"));
    return out;
  };
  EXPECT_EQ(Page::GetMaxPage({}), 1);
  EXPECT_EQ(Page::GetMaxPage(on({1, 3})), 4);
  EXPECT_EQ(Page::GetMaxPage(on({0, 0})), 2);
}

TEST(MixedTest, RegionAndActiveScreen) {
  Mixed m(std::make_shared<corvane::testing::QuietLogger>());
  EXPECT_FALSE(m.GetCurrentDeviceSN().ok());
  for (auto [count, want] : {std::pair{0, 2}, {1, 2}, {2, 1}, {5, 1}}) {
    EXPECT_EQ(m.UpdateDeviceRegionState(count), want) << count;
    EXPECT_EQ(m.GetDeviceRegionState(), want);
  }
  model::TrellumDataChange d;
  d.SN = "A";
  d.Screens = {model::Screen{.ID = 5, .Actived = 0}, model::Screen{.ID = 7, .Actived = 2, .LockedPgm = 1},
               model::Screen{.ID = 9, .Actived = 1}};
  m.SetCurrentDeviceData(d);
  auto held = m.GetCurrentDeviceData();
  m.UpdateActiveScreenInfo();
  auto a = m.GetActiveScreenInfo();
  EXPECT_EQ(a.ID, 7);
  EXPECT_EQ(a.Scene, model::SceneTypePGM);
  EXPECT_EQ(a.PGMLocked, 1);
  EXPECT_TRUE(a.ActivedStateChanged);
  m.UpdateActiveScreenInfo();
  EXPECT_FALSE(m.GetActiveScreenInfo().ActivedStateChanged);
  m.SetCurrentDeviceData({});  // replaced whole; the record fetched before stays intact
  EXPECT_EQ(held->Screens.size(), 3u);
  EXPECT_EQ(*m.GetCurrentDeviceSN(), "");
  EXPECT_EQ(m.GetScreenByID(7).error().Text(), "screen not found id:7");
}

std::string D(int64_t state, int64_t k, std::string text = "", std::string icon = "") {
  return zel::Format(R"({"state":%d,"key":%d,"text":"%s","icon":"%s"})", state, k, text, icon);
}
std::string List(std::vector<std::string> items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

TEST_F(CommonTest, PagingWrapsOverBindings) {
  common->PageObject(model::ObjectTypeScreen, PageDown);
  EXPECT_TRUE(Displays().empty());  // no device selected
  EXPECT_EQ(logger->Count("no device is selected"), 1u);

  SelectDevice();
  common->key.UpdateBindings({Bind(20, 1, 1, 101, "S1"), Bind(21, 1, 3, 102, "S3"),
                              Bind(20, 1, 1, 103, "other", "B")});
  const std::string page1 = List({D(201, 20, "S1"), D(200, 21), D(621, 22, "Page-1", "page.png")});
  struct Step {
    int64_t direction;
    int64_t wantPage;
    std::string want;
  };
  const Step steps[] = {
      {PageDown, 2, List({D(200, 20), D(200, 21), D(621, 22, "Page-2", "page.png")})},
      {PageDown, 3, List({D(200, 20), D(201, 21, "S3"), D(621, 22, "Page-3", "page.png")})},
      {PageDown, 4, List({D(200, 20), D(200, 21), D(621, 22, "Page-4", "page.png")})},
      {PageDown, 1, page1},  // wraps after the page beyond the last used one
      {PageUp, 4, List({D(200, 20), D(200, 21), D(621, 22, "Page-4", "page.png")})},
  };
  for (const Step& s : steps) {
    common->PageObject(model::ObjectTypeScreen, s.direction);
    EXPECT_EQ(common->page.ScreenPageIndex.load(), s.wantPage);
    EXPECT_EQ(Displays(), std::vector<std::string>{s.want}) << s.wantPage;
  }

  // Without a page-up key, Ctrl turns page-down backwards and the page key shows 639.
  common->CtrlKeyAction.Set(key::CtrlDown);
  common->PageObject(model::ObjectTypeScreen, PageDown);
  EXPECT_EQ(common->page.ScreenPageIndex.load(), 3);
  EXPECT_EQ(Displays(), std::vector<std::string>{
                            List({D(200, 20), D(201, 21, "S3"), D(639, 22, "Page-3", "page.png")})});
  common->CtrlKeyAction.Set(key::InvalidAction);

  // A page key without a function record: nothing pushed, back to page 1.
  model::TrellumDataChange bare;
  bare.SN = "A";
  common->mixed.SetCurrentDeviceData(bare);
  common->PageObject(model::ObjectTypeScreen, PageDown);
  EXPECT_EQ(common->page.ScreenPageIndex.load(), 1);
  EXPECT_TRUE(Displays().empty());

  // A new device resets every page and re-pushes the page keys.
  SelectDevice("A");
  common->page.InputPageIndex.store(2);
  common->UpdatePageInfo("B");
  EXPECT_EQ(common->page.InputPageIndex.load(), 1);
  EXPECT_EQ(Displays(), std::vector<std::string>{List({D(621, 22, "Page-1", "page.png"),
                                                       D(621, 47, "Input-1", "page.png"),
                                                       D(621, 42, "Scene-1", "page.png")})});
}

TEST_F(CommonTest, FullDeletePaging) {
  SelectDevice();
  struct Case {
    int64_t type;
    std::string command;  // empty: none
  };
  for (const Case& c : {Case{model::ObjectTypeScreen, R"({"key":0,"command":1005,"payload":null})"},
                        Case{model::ObjectTypePreset, R"({"key":0,"command":4005,"payload":null})"},
                        Case{model::ObjectTypeInput, ""}}) {
    common->FullDelKeyAction.Set(key::FullDel);
    auto cmd = common->PageEvent(c.type);
    EXPECT_EQ(common->FullDelKeyAction.Get(), key::InvalidAction);
    ASSERT_EQ(cmd.has_value(), !c.command.empty()) << c.type;
    if (cmd) {
      ASSERT_FALSE(common->SendMessageToTessil(*cmd));
      EXPECT_EQ(sink.Of(PushTrellumCommand), std::vector<std::string>{c.command});
    }
    const auto displays = Displays();
    ASSERT_EQ(displays.size(), 2u) << c.type;
    EXPECT_EQ(displays[0], List({D(604, 52, "Delete", "page.png")}));  // the delete key disabled
    EXPECT_EQ(displays[1], List({D(621, 22, "Page-1", "page.png"), D(621, 47, "Input-1", "page.png"),
                                 D(621, 42, "Scene-1", "page.png")}));
  }
  // Not armed: an ordinary page-down.
  EXPECT_FALSE(common->PageEvent(model::ObjectTypeScreen).has_value());
  EXPECT_EQ(common->page.ScreenPageIndex.load(), 1);  // one page only: stays
}

TEST_F(CommonTest, PresetAndProgramMixing) {
  SelectDevice();
  common->key.UpdateBindings({Bind(40, 4, 1, 201, "News", "A", key::SceneKeyOfSceneNotLoad),
                              Bind(41, 4, 2, 202, "Later", "A", key::SceneKeyOfSceneNotLoad)});
  common->key.UpdateMediaBindings({Bind(40, 5, 1, 301, "Intro", "M1", key::Normal),
                                   Bind(41, 5, 1, 302, "Intro", "M1", key::Normal)});
  ASSERT_FALSE(common->RefreshPresetRegion({Bind(40, 4, 1, 0, ""), Bind(41, 4, 1, 0, ""),
                                            Bind(40, 4, 2, 0, "")}));
  EXPECT_EQ(Displays(), std::vector<std::string>{List({D(505, 40, "News/Intro"), D(504, 41, "Intro"),
                                                       D(621, 42, "Scene-1", "page.png")})});

  common->key.UpdateBindings({Bind(40, 4, 1, 201, "News", "A", key::SceneKeyOfSceneLoadToPGM)});
  common->PageObject(model::ObjectTypePreset, PageDown);  // pages 1 and 2 used: three pages
  common->PageObject(model::ObjectTypePreset, PageUp);
  EXPECT_EQ(Displays(),
            (std::vector<std::string>{List({D(500, 40), D(501, 41, "Later"), D(621, 42, "Scene-2", "page.png")}),
                                      List({D(503, 40, "News/Intro"), D(504, 41, "Intro"),
                                            D(621, 42, "Scene-1", "page.png")})}));
}

TEST_F(CommonTest, DataChangeDisplays) {
  BindingMap change{{model::DeleteBinding, {Bind(20, 1, 1, 1, "old"), Bind(21, 1, 1, 2, "gone")}},
                    {model::RefreshBinding, {Bind(21, 1, 1, 2, "refresh"), Bind(22, 1, 2, 3, "p2")}},
                    {model::UpdateBinding, {Bind(20, 1, 1, 1, "new")}}};
  auto got = common->MakeDataChangeDisplayInfo(change, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (model::KeyDisplayInfo{key::ScreenKeyOfScreenNoSelected, 20, "new", ""}));
  EXPECT_EQ(got[1], (model::KeyDisplayInfo{key::ScreenKeyOfNoScreen, 21, "", ""}));

  common->key.UpdateMediaBindings({Bind(40, 5, 1, 9, "Clip", "M1", key::Normal)});
  BindingMap presets{{model::UpdateBinding,
                      {Bind(40, 4, 1, 1, "Show", "A", key::SceneKeyOfSceneNotLoad),
                       Bind(41, 4, 1, 2, "Live", "A", key::SceneKeyOfSceneLoadToPVW)}}};
  auto mixed = common->MakeMixedPresetKeyboardDisplayInfo(presets, 1);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0], (model::KeyDisplayInfo{key::SceneKeyOfHasSceneAndProgram, 40, "Show/Clip", ""}));
  EXPECT_EQ(mixed[1].State, key::SceneKeyOfSceneLoadToPVW);

  // Delete first, then store again.
  const auto b = Bind(20, 1, 1, 7, "kept");
  common->key.UpdateAllBindings({BindingMap{{model::UpdateBinding, {b}}, {model::DeleteBinding, {b}}}});
  model::KeyBinding filter = AnyBinding();
  filter.SN = "A";
  filter.ObjectType = 1;
  auto stored = common->key.GetBindings(filter);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].Content, "kept");
  EXPECT_TRUE(Key::IsInclude(*stored, Bind(20, 9, 1, 0, "")));
  EXPECT_FALSE(Key::IsInclude(*stored, Bind(20, 1, 2, 7, "")));

  // Exact matches where the store's filter would take 0 or "" as "any".
  common->key.UpdateBindings({Bind(0, 1, 1, 8, "no device", "")});
  model::KeyBinding none = AnyBinding();
  none.ObjectType = 1;
  EXPECT_EQ(common->key.GetBindings(none)->size(), 2u);
  auto exact = common->key.GetBindingsExact(none, ExactSN);
  ASSERT_TRUE(exact.ok());
  ASSERT_EQ(exact->size(), 1u);
  EXPECT_EQ((*exact)[0].Content, "no device");
}

TEST(SubStrByByteTest, CutsWholeCharacters) {
  const std::string ten3(10, ' ');
  std::string cjk;
  for (int i = 0; i < 10; ++i) cjk += "\xE4\xB8\xAD";  // 30 bytes
  struct Case {
    std::string text;
    int64_t limit;
    std::string want;
  };
  const Case cases[] = {
      {cjk, 28, cjk.substr(0, 27)},
      {std::string(34, 'a'), 28, std::string(28, 'a')},
      {"Intro", 15, "Intro"},
      {"abcdefghijklmno", 15, "abcdefghijklmno"},
      {"abcdefghijklmn\xC3\xA9", 15, "abcdefghijklmn"},   // a 2-byte character across the limit
      {"abcdefghijklm\xC3\xA9", 15, "abcdefghijklm\xC3\xA9"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
      {"\xE4\xB8\xAD", 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Common::SubStrByByte(c.text, c.limit), c.want) << c.text;
  EXPECT_EQ(Common::GetMixKeyText(true, true, cjk, "Intro"), cjk.substr(0, 27) + "/Intro");
}

TEST_F(CommonTest, PressFeedbackAndLid) {
  common->HandlePressAndRelease(7, model::PressClick);
  common->HandlePressAndRelease(7, model::UpClick);
  common->HandlePressAndRelease(7, model::SingleClick);
  EXPECT_EQ(Displays(), (std::vector<std::string>{List({D(0, 7)}), List({D(1, 7)})}));
  for (const auto& p : sink.Pushes()) EXPECT_FALSE(p.broadcast);

  EXPECT_FALSE(common->GetCapState().ok());  // no MCU
  t::LidMcu mcu;
  CommonComponent c;
  c.Logger = logger;
  c.Mcu = &mcu;
  Common withLid(c);
  mcu.lidLevel = 0;
  EXPECT_EQ(*withLid.GetCapState(), model::CapClose);
  mcu.lidError = true;
  EXPECT_FALSE(withLid.GetCapState().ok());
  EXPECT_EQ(logger->Count("GetIOStates err is "), 1u);
}

// The shipped panel: real action codes on the panel's keys, page keys per
// region, the Door combinations within the panel.
TEST(ShippedPanelTest, KeyConfigurationIsAPanel) {
  std::ifstream in(std::string(CORVANE_CONFIG_DIR) + "/key.xml");
  std::stringstream text;
  text << in.rdbuf();
  config::KeyConfig cfg;
  ASSERT_FALSE(config::UnmarshalXML(text.str(), cfg));
  const auto& kb = cfg.Device.Keyboard;
  ASSERT_GT(kb.KeyNumber, 0);
  ASSERT_LE(kb.KeyNumber, 256);
  EXPECT_GT(kb.PressKeyExcuseTime, 0);

  t::RealDataCenter dc(cfg);
  CommonComponent c;
  c.Logger = std::make_shared<corvane::testing::QuietLogger>();
  c.DataCenter = dc.get();
  Common common(c);
  std::set<int64_t> keys;
  for (const model::FuncKey& e : common.key.Table()) {
    if (e.Key < 0) continue;
    EXPECT_LT(e.Key, kb.KeyNumber);
    EXPECT_NE(e.Action, e.Key) << "key " << e.Key << " carries its own index as action";
    EXPECT_GE(e.Action, 1000) << e.Key;
    EXPECT_GE(e.Operation, model::SingleClick);
    EXPECT_LE(e.Operation, model::Pressing);
    keys.insert(e.Key);
  }
  for (Action pageDown : {key::ScreenPageDown, key::LayerPageDown, key::InputPageDown,
                          key::PresetPageDown}) {
    EXPECT_EQ(common.key.GetKeysByAction({pageDown}).size(), 1u) << static_cast<int64_t>(pageDown);
  }
  for (Action object : {key::DeviceSelect, key::ScreenCreate, key::LayerCreate, key::InputSwitch,
                        key::PresetSave}) {
    EXPECT_GE(common.key.GetKeysByAction({object}).size(), 4u) << static_cast<int64_t>(object);
  }
  EXPECT_EQ(*common.key.GetMultiAction("5005,5017"), key::Swap);
  ASSERT_EQ(kb.Door.SpecialFunctions.size(), 3u);
  std::set<int64_t> values;
  for (const auto& sf : kb.Door.SpecialFunctions) {
    values.insert(sf.Value);
    EXPECT_GE(sf.Keys.size(), 2u);
    for (const auto& k : sf.Keys) EXPECT_TRUE(keys.contains(k.Key)) << k.Key;
  }
  EXPECT_EQ(values, (std::set<int64_t>{1, 2, 3}));

  // No key lists one event type twice in one mode (the later would never act).
  std::set<std::tuple<int64_t, int64_t, int64_t>> slots;
  for (const model::FuncKey& e : common.key.Table()) {
    if (e.Key < 0) continue;
    EXPECT_TRUE(slots.insert({e.Key, e.Mode, e.Operation}).second)
        << "key " << e.Key << " mode " << e.Mode << " operation " << e.Operation;
  }
  // Every built function has a key: the T-bar lock, the function-key page
  // and the PTZ preset keys, each acting in the modes it belongs to.
  auto keyOf = [&](Action a) {
    auto found = common.key.GetKeysByAction({a});
    return found.empty() ? int64_t{-1} : found.front();
  };
  struct Case {
    Action action;
    std::vector<model::FuncModeType> modes;
  } built[] = {
      {key::TBarLock, {model::LayerMode}},
      {key::PageFunc, {model::LayerMode, model::CueMode, model::TimeCodeMode}},
      {key::PtzPresetSave, {model::LayerMode}},
      {key::PtzPreset1, {model::LayerMode}},
      {key::PtzPreset2, {model::LayerMode}},
  };
  for (const Case& c : built) {
    SCOPED_TRACE(static_cast<int64_t>(c.action));
    const int64_t k = keyOf(c.action);
    ASSERT_GE(k, 0) << "no key";
    for (model::FuncModeType mode : c.modes) {
      auto a = common.key.GetSingleAction(k, model::SingleClick, mode);
      ASSERT_TRUE(a.ok()) << a.error().Text();
      EXPECT_EQ(*a, c.action) << "mode " << static_cast<int64_t>(mode);
    }
  }
  // The T-bar lock acts on the action of key mode 1 whatever the function
  // keys' mode: its key does nothing else in any mode.
  const int64_t lockKey = keyOf(key::TBarLock);
  for (const model::FuncKey& e : common.key.Table()) {
    if (e.Key == lockKey) EXPECT_EQ(e.Action, static_cast<int64_t>(key::TBarLock)) << "mode " << e.Mode;
  }
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common
