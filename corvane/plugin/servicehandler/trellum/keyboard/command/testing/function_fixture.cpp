#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/function_fixture.h"

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::testing {

namespace tag = corvane::datacenter::api::tag;

config::KeyConfig FunctionPanel() {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = 96;
  kb.Function.Support = 1;
  auto button = [](int64_t key, std::vector<config::KeyFunction> functions) {
    config::Button b;
    b.ECKey = key;
    b.Functions = zel::List<config::KeyFunction>(functions.begin(), functions.end());
    return b;
  };
  // {Operation, Mode, Command}
  kb.Function.Buttons = {
      button(20, {{1, 1, 5000}, {1, 2, 6100}}),
      button(21, {{1, 1, 5001}}),
      button(22, {{1, 1, 5002}}),
      button(23, {{7, 1, 5005}, {5, 1, 5023}}),
      button(24, {{1, 1, 5010}}),
      button(25, {{1, 1, 5017}}),
      button(26, {{1, 1, 5018}}),
      button(27, {{1, 1, 6015}, {1, 2, 6015}, {1, 3, 6015}}),
      button(28, {{1, 1, 5006}}),
      button(29, {{1, 1, 9000}}),
      button(30, {{1, 1, 9006}}),
      button(31, {{1, 1, 5025}}),
      button(32, {{1, 1, 5020}}),
      button(33, {{1, 1, 5009}}),
      button(34, {{1, 3, 6200}}),
  };
  kb.LCD.Support = 1;
  kb.LCD.Buttons = {button(40, {{1, 1, 6301}})};
  return cfg;
}

config::LightConfig MidiLights() {
  config::LightConfig cfg;
  auto light = [](int64_t index, int64_t mcu) {
    config::LightOne one;
    one.Index = index;
    one.McuValue = mcu;
    one.OnHoldTime = 100;
    one.OffHoldTime = 100;
    one.Brightness.Coefficient = 2;
    return one;
  };
  config::LightData knobs;
  knobs.LightType = 4;
  knobs.LightOnes = {light(1, 10), light(2, 11)};
  config::LightData faders;
  faders.LightType = 5;
  faders.LightOnes = {light(1, 20), light(2, 21), light(3, 22)};
  cfg.Device.Lights.Light = {knobs, faders};
  return cfg;
}

void PanelTest::Make(bool lid, bool timeCode) {
  config::FeatureConfig feature;
  feature.Device.Caps.Support = lid ? 1 : 0;
  feature.Device.TypeName.CNName = "trellum";
  dc = std::make_unique<RealDataCenter>(FunctionPanel(), feature, MidiLights());
  mcu.timeCode = timeCode;
  m = std::make_shared<manager::Manager>();
  m->Mcu.Set(&mcu);
  m->DataCenter.Set(dc->get());
  m->Pusher.Set(&sink);
  m->Ostrand.Set(&sink);
  m->CommandDispatcher.Set(&commands_);
  m->EventDispatcher.Set(&events);
  m->MVR.Set(&mvr);
  m->SmartScreen.Set(&smart);
  m->Fpga.Set(&fpga);
  m->SetLogger(logger);
  m->SetObjectName(std::string(api::ObjectName));
}

void PanelTest::Select(const std::string& sn, std::vector<model::Func> funcs) {
  model::TrellumDataChange change;
  change.SN = sn;
  change.Mode = "en";
  change.Funcs = zel::List<model::Func>(funcs.begin(), funcs.end());
  const size_t before = logger->Count("..............data-change end");
  ASSERT_TRUE(Command(api::CommandDataChange, change).ok());
  ASSERT_TRUE(logger->WaitCount("..............data-change end", before + 1, 5s));
}

void PanelTest::AddDevice(const std::string& sn, std::vector<model::DeviceProtocol> protocols,
                          const std::string& token) {
  model::Device d;
  d.SN = sn;
  d.IP = "127.0.0.1";
  d.Protocols = zel::List<model::DeviceProtocol>(protocols.begin(), protocols.end());
  ASSERT_TRUE(dc->get()->SetData(tag::DataCenterMemDataDeviceInfo, d, {zel::Any(sn)}).ok());
  ASSERT_TRUE(dc->get()->SetData(tag::DataCenterMemDataDeviceToken, token, {zel::Any(sn)}).ok());
}

zel::Any PanelTest::Frame(uint16_t seq, int deviceIndex, std::vector<uint8_t> data) {
  corvane::protocol::udp::Frame f;
  f.Head.FrameSeqNumber = seq;
  f.FrameBody.DeviceIndex = static_cast<uint16_t>(deviceIndex);
  corvane::protocol::udp::FrameRequestBody body;
  body.Data.assign(data.begin(), data.end());
  f.RequestBody.push_back(std::move(body));
  return zel::Any(std::move(f));
}

std::vector<int64_t> PanelTest::Forwarded() const {
  std::vector<int64_t> out;
  for (const std::string& text : sink.Of(0x101307)) {
    auto v = zel::json::Parse(text);
    if (v.ok()) out.push_back((*v)["command"].AsInt());
  }
  return out;
}

std::vector<zel::Any> PanelTest::PostedOf(uint32_t code) const {
  std::vector<zel::Any> out;
  for (const auto& e : events.Posted()) {
    if (e->code == code) out.push_back(e->data);
  }
  return out;
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::testing
