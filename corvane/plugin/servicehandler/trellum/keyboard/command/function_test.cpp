// The function handler through the keyboard command service: key modes and
// their rollback, the modifiers, the panel lock from the device's funcs, the
// displays, the feature keys, and Take and Cut to a loopback device.
#include <gtest/gtest.h>

#include <regex>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/function_fixture.h"
#include "platform/http/testing/loopback.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command {
namespace {

namespace t = testing;
namespace model = corvane::protocol::model;
namespace key = corvane::protocol::key;

constexpr uint32_t kDisplays = 0x101301;

std::string D(int64_t state, int64_t k, const std::string& text = "", const std::string& icon = "") {
  return "{\"state\":" + std::to_string(state) + ",\"key\":" + std::to_string(k) + ",\"text\":\"" + text +
         "\",\"icon\":\"" + icon + "\"}";
}

std::vector<model::Func> Funcs(int64_t lockState = 0) {
  return {{key::Save, "Save", "s.png", 0},       {key::Del, "Del", "d.png", 0},
          {key::FullDel, "FullDel", "", 0},      {key::Take, "Take", "", 1},
          {key::LockPanel, "Lock", "", lockState}, {key::PageFunc, "Page", "", 0},
          {key::SilkInput, "Inputs", "i.png", 0}};
}

class FunctionTest : public t::PanelTest {
 protected:
  int64_t Code(const zel::Reply& r) { return r.value() ? r.value()->GetCode() : -1; }
  std::string Displays() {
    std::string out;
    for (const auto& d : sink.Of(kDisplays)) out += d;
    return out;
  }
};

TEST_F(FunctionTest, KeyModesRollbackAndPaging) {
  Make();
  Start();
  Select("SN1", Funcs());
  auto& f = Function();
  sink.Clear();
  // The current mode: nothing changes, nothing is pushed.
  auto same = Command(api::CommandKeyMode, model::LayerMode);
  EXPECT_EQ(Code(same), 0);
  EXPECT_TRUE(sink.Of(kDisplays).empty());

  ASSERT_EQ(Code(Command(api::CommandKeyMode, model::CueMode)), 0);
  EXPECT_EQ(f.CurrentMode(), model::CueMode);
  // The cue mode's keys and the LCD key, whatever its mode.
  EXPECT_EQ(Displays(), "[" + D(631, 20) + "," + D(621, 27, "Page") + "," + D(702, 40, "Inputs", "i.png") + "]");

  // Rollbacks: one, then an ignored one, then one again.
  const model::FuncModeType want[] = {model::LayerMode, model::LayerMode, model::CueMode};
  for (model::FuncModeType w : want) {
    EXPECT_EQ(Code(Command(api::CommandKeyMode, model::DefaultMode)), 0);
    EXPECT_EQ(f.CurrentMode(), w);
  }
  auto illegal = Command(api::CommandKeyMode, static_cast<model::FuncModeType>(9));
  EXPECT_EQ(Code(illegal), 500);
  EXPECT_EQ(illegal.error().Text(), "mode param illegal, mode range: min: 0  max: 4");
  auto wrong = Command(api::CommandKeyMode, std::string("2"));
  EXPECT_EQ(wrong.error().Text(), "get key mode failed");
  EXPECT_EQ(f.CurrentMode(), model::CueMode);

  // A key without a function of the cue mode only logs.
  logger->Clear();
  Press(21);
  EXPECT_EQ(logger->Count("get single action error, mode: 2"), 1u);
  // PageFunc: cue -> layer without time code.
  Press(27);
  EXPECT_EQ(f.CurrentMode(), model::LayerMode);
  Press(27);
  EXPECT_EQ(f.CurrentMode(), model::CueMode);
  EXPECT_EQ(f.PreMode(), model::LayerMode);
}

TEST_F(FunctionTest, PageFuncReachesTheTimeCodeModeWhenSupported) {
  Make(true, /*timeCode=*/true);
  Start();
  Press(27);
  Press(27);
  EXPECT_EQ(Function().CurrentMode(), model::TimeCodeMode);
  Press(27);
  EXPECT_EQ(Function().CurrentMode(), model::LayerMode);
  ASSERT_TRUE(Event(api::EventEnterTimeCode).ok());
  EXPECT_EQ(Function().CurrentMode(), model::TimeCodeMode);
  // StartTimeCode in its mode toggles the smart screen's time code.
  sink.Clear();
  Press(34);
  EXPECT_EQ(smart.calls, std::vector<std::string>{"state"});
  EXPECT_EQ(Displays(), "[" + D(634, 34) + "]");
  EXPECT_EQ(Forwarded(), std::vector<int64_t>{6200});
}

TEST_F(FunctionTest, ModifiersAndForwards) {
  Make();
  Start();
  Select("SN1", Funcs());
  auto c = m->GetCommon();
  sink.Clear();
  Press(21);  // Del armed
  EXPECT_EQ(c->DelKeyAction.Get(), key::Del);
  EXPECT_EQ(Displays(), "[" + D(605, 21, "Del", "d.png") + "]");
  Press(20);  // Save arms and disarms the delete
  EXPECT_EQ(c->SaveKeyAction.Get(), key::Save);
  EXPECT_EQ(c->DelKeyAction.Get(), key::InvalidAction);
  Press(22);  // full delete armed
  EXPECT_EQ(c->FullDelKeyAction.Get(), key::FullDel);
  sink.Clear();
  Press(21);  // only cancels the full delete
  EXPECT_EQ(c->FullDelKeyAction.Get(), key::InvalidAction);
  EXPECT_EQ(c->DelKeyAction.Get(), key::InvalidAction);
  EXPECT_EQ(Displays().find("605"), std::string::npos);

  // Ctrl held: the effect time goes down; after release up again.
  sink.Clear();
  Press(24);
  Press(23, model::PressClick);
  Press(24);
  Press(23, model::UpClick);
  Press(24);
  EXPECT_EQ(Forwarded(), (std::vector<int64_t>{5010, 5012, 5010}));

  // The PTZ preset key switches, unless the save key was pressed before.
  sink.Clear();
  Press(30);
  Press(29);
  Press(30);
  Press(30);
  EXPECT_EQ(Forwarded(), (std::vector<int64_t>{9007, 9006, 9007}));
  EXPECT_EQ(c->PtzPresetSaveKeyAction.Get(), key::InvalidAction);
}

TEST_F(FunctionTest, PanelLockFollowsTheDevicesFunc) {
  Make();
  Start();
  Select("SN1", Funcs(1));
  EXPECT_TRUE(m->GetCommon()->keyEventState.PanelLocked.load());
  auto posted = PostedOf(1018);
  ASSERT_FALSE(posted.empty());
  const auto* kvm = zel::AnyCast<model::KVMState>(posted.back());
  ASSERT_NE(kvm, nullptr);
  EXPECT_TRUE(kvm->LockPanelState);
  EXPECT_EQ(kvm->MVRSelectState, 0);
  EXPECT_TRUE(Forwarded().empty());
  // Keys are ignored while locked.
  logger->Clear();
  Press(24);
  EXPECT_EQ(logger->Count("current device not support key event"), 1u);
  // The lock ends with the func's state; the control client hears UnLockPanel.
  sink.Clear();
  Select("SN1", Funcs(0));
  EXPECT_FALSE(m->GetCommon()->keyEventState.PanelLocked.load());
  EXPECT_EQ(Forwarded(), std::vector<int64_t>{5024});
  const std::string displays = Displays();
  EXPECT_NE(displays.find(D(627, 28, "Lock")), std::string::npos) << displays;
  EXPECT_NE(displays.find(D(637, 25, "Take")), std::string::npos) << displays;
  // A change of nothing in the funcs redraws nothing.
  sink.Clear();
  Select("SN1", Funcs(0));
  EXPECT_TRUE(Forwarded().empty());
}

TEST_F(FunctionTest, LCDLabels) {
  Make();
  Start();
  Select("SN1", Funcs());
  auto d = Function().getLCDScreenDisplayInfo(key::SilkInput, key::LCDInput);
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d->has_value());
  EXPECT_EQ(**d, (model::KeyDisplayInfo{key::LCDInput, 40, "Inputs", "i.png"}));
  auto none = Function().getLCDScreenDisplayInfo(key::SilkDeviceScreen, key::LCDScreen);
  EXPECT_EQ(none.error().Text(), "key not found, screen action: 6300  state: 701");
}

TEST_F(FunctionTest, MvrAndMediaKeys) {
  Make();
  Start();
  EXPECT_EQ(Function().MediaKeyState(), key::MediaKeyOfLink);  // input 0 has signal at run
  sink.Clear();
  Press(31);
  EXPECT_EQ(fpga.noSignal, std::vector<uint8_t>{0});
  EXPECT_EQ(Displays(), "[" + D(613, 31, "MVR2") + "]");
  EXPECT_EQ(sink.Of(0x30032D), std::vector<std::string>{R"({"MVRState":1})"});
  mvr.selection = 2;
  sink.Clear();
  Press(31);  // 2 -> 3: the window closes
  EXPECT_EQ(Displays(), "[" + D(612, 31, "MVR") + "]");
  EXPECT_EQ(sink.Of(0x30032D), std::vector<std::string>{R"({"MVRState":0})"});

  sink.Clear();
  Press(32);
  Press(32);
  EXPECT_EQ(sink.Of(0x30032E), (std::vector<std::string>{R"({"mediaState":616})", R"({"mediaState":615})"}));
  Press(32);
  mvr.states = {0, 0, 0};
  ASSERT_TRUE(Event(api::EventMVRSourceChange).ok());
  EXPECT_EQ(Function().MediaKeyState(), key::MediaKeyEnable);  // enabled stays on a loss of signal
  auto reply = Command(api::CommandMediaState);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(zel::AnyCast<model::MediaKeyState>(reply.value()->GetData())->State, 616);

  // Camera presets of orders 1 and 2: preset key 1 off, key 2 on (no key).
  sink.Clear();
  std::vector<model::PtzPreset> presets(2);
  presets[0].PtzPresetBase.Order = 1;
  presets[1].PtzPresetBase.Order = 2;
  ASSERT_TRUE(Event(api::EventPtzPresets, presets).ok());
  EXPECT_EQ(Displays(), "[" + D(800, 30) + "]");
  EXPECT_EQ(Event(api::EventPtzPresets, 5).error().Text().rfind("parse message from zel message failed.", 0), 0u);
}

// ---- Take and Cut ------------------------------------------------------------------------

class TakeCutTest : public FunctionTest {};

TEST_F(TakeCutTest, ReachTheDeviceOverHttpAndHttps) {
  platform::http::testing::CertDir certs;
  ASSERT_TRUE(certs.Make("dev", "IP:127.0.0.1"));
  t::LoopbackDevice plain;
  t::LoopbackDevice secure(platform::web::TlsFiles{certs.Cert("dev"), certs.Key("dev")});
  const auto trust = platform::http::DeviceTrust();
  platform::http::SetDeviceTrust({certs.Cert("dev"), ""});
  Make();
  Start();
  AddDevice("SN1", {t::Proto(plain.Port(), "http")}, "tok-en 1");
  AddDevice("SN2", {t::Proto(plain.Port(), "http"), t::Proto(secure.Port(), "https")}, "tok2");
  Select("SN1", Funcs());
  sink.Clear();
  Press(25);
  Press(26);
  auto got = plain.Wait(2);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.path > b.path; });
  EXPECT_EQ(got[0].method, "PUT");
  EXPECT_EQ(got[0].path, "/tessil/v1/screen/selected/take");
  EXPECT_EQ(got[0].body, R"({"direction":0,"effectSelect":2})");
  EXPECT_EQ(got[0].authorization, "tok-en 1");
  EXPECT_EQ(got[0].contentType, "application/json");
  EXPECT_TRUE(std::regex_match(got[0].performanceTime, std::regex("[0-9]{19}"))) << got[0].performanceTime;
  EXPECT_EQ(got[1].path, "/tessil/v1/screen/selected/cut");
  EXPECT_EQ(got[1].body, R"({"direction":0})");
  EXPECT_EQ(Forwarded(), (std::vector<int64_t>{5017, 5018}));
  auto media = PostedOf(1021);
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(*zel::AnyCast<int64_t>(media[0]), 1);
  EXPECT_EQ(*zel::AnyCast<int64_t>(media[1]), 2);

  // A device with https goes there, on its own port.
  Select("SN2", Funcs());
  Press(25);
  auto sec = secure.Wait(1);
  ASSERT_EQ(sec.size(), 1u);
  EXPECT_EQ(sec[0].authorization, "tok2");
  Function().WaitRequests();
  EXPECT_EQ(plain.Requests().size(), 2u);
  // The token never reaches the log.
  for (const auto& line : logger->Lines()) EXPECT_EQ(line.find("tok"), std::string::npos) << line;
  platform::http::SetDeviceTrust(trust);
}

TEST_F(TakeCutTest, WithoutDeviceOrWithASilentOne) {
  Make();
  Start();
  Press(25);  // no device selected: announced and forwarded only
  Function().WaitRequests();
  EXPECT_EQ(PostedOf(1021).size(), 1u);
  EXPECT_EQ(Forwarded(), std::vector<int64_t>{5017});
  EXPECT_EQ(logger->Count("not send to server"), 1u);

  // A refusing device is logged as a failure.
  t::LoopbackDevice refusing(std::nullopt, 401);
  AddDevice("SN1", {t::Proto(refusing.Port(), "http")}, "t");
  Select("SN1", Funcs());
  Press(26);
  Function().WaitRequests();
  EXPECT_EQ(logger->Count("sendCutToDravikByHTTP call SendHTTPRequest err ,err =the device answered with status 401"),
            1u);
  EXPECT_EQ(logger->Count("sendCutToDravikByHTTP success"), 0u);

  // A device that never answers holds only its own request.
  platform::http::testing::SilentPeer silent;
  AddDevice("SN3", {t::Proto(std::stoll(silent.Port()), "http")}, "t");
  Select("SN3", Funcs());
  Function().Requester().SetTimeout(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  Press(25);
  sink.Clear();
  Press(24);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(Forwarded(), std::vector<int64_t>{5010});
  Function().WaitRequests();
  EXPECT_GE(logger->Count("sendCutToDravikByHTTP call SendHTTPRequest err"), 2u);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::command
