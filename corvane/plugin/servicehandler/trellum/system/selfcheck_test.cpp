#include <filesystem>
#include <fstream>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

class SelfCheckTest : public SystemFixture {
 protected:
  void SetUp() override {
    feature.Device.DeviceSelfCheck.Time.Value = 10;
    feature.Device.DeviceSelfCheck.LightFlashInterval.Value = 300;
    feature.Device.DeviceSelfCheck.LightColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    dc.Put(tag::DataCenterFeatureXMLConfig, feature);
    config::LightConfig lights;
    config::LightData knob;
    knob.LightType = 4;
    config::LightOne a;
    a.McuValue = 3;
    a.OnHoldTime = 20;
    config::LightOne b;
    b.McuValue = 63;
    knob.LightOnes = {a, b};
    config::LightData gooseneck;
    gooseneck.LightType = 0;
    gooseneck.LightOnes = {config::LightOne{}};
    lights.Device.Lights.Light = {gooseneck, knob};
    dc.Put(tag::DataCenterLightManagerXMLConfig, lights);
  }
  config::FeatureConfig feature;
};

TEST_F(SelfCheckTest, KeySelfCheckEntersFlashesAndExits) {
  Build();
  auto r = Command(api::CmdKeySelfCheck);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(*DataOf<model::FpgaSelfCheck>(r), (model::FpgaSelfCheck{0, 10}));
  ASSERT_TRUE(mcu.WaitCount("SendToMCUControlTBar 1", 1));
  auto posted = events.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]->code, api::EvKeySelfCheckState);
  EXPECT_EQ(*zel::AnyCast<model::KeySelfCheckState>(posted[0]->data), model::KeySelfCheckEnter);
  EXPECT_EQ(*zel::AnyCast<model::KeySelfCheckState>(posted[1]->data), model::KeySelfCheckExit);
  EXPECT_EQ(posted[0]->source, api::ObjectName);
  auto pushes = pusher.Of(api::PushSelfCheck);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].json, R"({"type":0,"time":10})");
  EXPECT_EQ(pushes[1].json, R"({"type":1,"time":10})");
  auto flashes = mcu.Flashes();
  ASSERT_EQ(flashes.size(), 33u);  // 10 s / 300 ms
  EXPECT_EQ(flashes[0].ControlLight, (uint64_t{1} << 3) | (uint64_t{1} << 63));
  EXPECT_EQ(flashes[0].OnHoldTime, 20);
  EXPECT_EQ(flashes[0].Brightness, 100);
  EXPECT_EQ(flashes[3].R, 255);  // colours repeat
  EXPECT_EQ(flashes[4].G, 255);
  EXPECT_EQ(mcu.Count("SetMcuMultiLightControl 1"), 33u);
}

TEST_F(SelfCheckTest, FailedEnterPostEndsBeforeAnyPush) {
  events.postError = zel::Error("queue closed");
  Build();
  EXPECT_EQ(CodeOf(Command(api::CmdKeySelfCheck)), 0u);
  ASSERT_TRUE(log->WaitCount("post event to midi failed: queue closed", 1));
  manager.reset();
  tasks.Join();
  EXPECT_TRUE(pusher.Of(api::PushSelfCheck).empty());
  EXPECT_TRUE(mcu.Flashes().empty());
}

struct RefusedCase {
  const char* name;
  std::function<void(config::FeatureConfig&, config::LightConfig&)> change;
  std::string error;
};

TEST_F(SelfCheckTest, UnusableSettingsAreRefused) {
  const RefusedCase cases[] = {
      {"no midi lights", [](auto&, config::LightConfig& l) { l.Device.Lights.Light = {}; },
       "midiLights is empty"},
      {"zero interval",
       [](config::FeatureConfig& f, auto&) { f.Device.DeviceSelfCheck.LightFlashInterval.Value = 0; },
       "light flash interval 0 is not positive"},
      {"no colours", [](config::FeatureConfig& f, auto&) { f.Device.DeviceSelfCheck.LightColors = {}; },
       "light colors of the self-check are empty"},
      {"light 64",
       [](auto&, config::LightConfig& l) { l.Device.Lights.Light[1].LightOnes[0].McuValue = 64; },
       "midi light McuValue 64 is out of 0-63"},
  };
  for (const auto& c : cases) {
    auto f = feature;
    auto l = *dc.Value<config::LightConfig>(tag::DataCenterLightManagerXMLConfig);
    c.change(f, l);
    MapDataCenter local;
    Build();
    manager->DataCenter.Set(&local);
    local.Put(tag::DataCenterFeatureXMLConfig, f);
    local.Put(tag::DataCenterLightManagerXMLConfig, l);
    auto r = Command(api::CmdKeySelfCheck);
    EXPECT_EQ(CodeOf(r), 500u) << c.name;
    EXPECT_EQ(ErrorText(r), c.error) << c.name;
    manager.reset();
  }
  EXPECT_TRUE(mcu.Flashes().empty());
}

TEST_F(SelfCheckTest, OnlyTheFirstOstrandClientRunsTheShow) {
  Build();
  EXPECT_EQ(ErrorText(Event(api::EvClientConnected, int64_t{2})),
            "in handleOstrandWSConnected, clientType:2 is not Ostrand,will return ");
  EXPECT_EQ(ErrorText(Event(api::EvClientConnected, std::string("5"))),
            "handleOstrandWSConnected parse data to ClientType failed");
  auto r = Command(api::CmdOstrandConnected, int64_t{5});
  EXPECT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(pusher.Of(api::PushSelfCheck).size(), 2u);
  EXPECT_EQ(mcu.Count("CloseSmartScreenLogo"), 1u);
  EXPECT_TRUE(events.Posted().empty());  // no 1008, no T-bar
  EXPECT_EQ(mcu.Count("SendToMCUControlTBar"), 0u);
  EXPECT_EQ(ErrorText(Event(api::EvClientConnected, int64_t{5})),
            "in handleOstrandWSConnected, firstOstrandConnected is true,will return ");
}

TEST_F(SelfCheckTest, ServiceRequestsPushToTheDaemon) {
  Build();
  pusher.error = zel::Error("no clients");  // failed pushes still answer 0
  EXPECT_EQ(CodeOf(Command(api::CmdSetService, model::Service{2, 3})), 0u);
  EXPECT_EQ(CodeOf(Command(api::CmdOpenExplorer)), 0u);
  EXPECT_EQ(CodeOf(Command(api::CmdOpenTaskmgr)), 0u);
  EXPECT_EQ(CodeOf(Event(api::EvOpenTaskmgr)), 0u);
  EXPECT_EQ(CodeOf(Event(api::EvOpenVRQTool)), 0u);
  std::vector<std::string> got;
  for (const auto& p : pusher.Of(api::PushService)) got.push_back(p.json);
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"action":2,"index":3})", R"({"action":1,"index":10})",
                     R"({"action":1,"index":11})", R"({"action":1,"index":11})",
                     R"({"action":1,"index":5})"}));
}

TEST_F(SelfCheckTest, ResetAndSerialPorts) {
  Build();
  EXPECT_EQ(CodeOf(Command(api::CmdResetIC)), 0u);
  mcu.resetError = zel::Error("timeout");
  auto r = Command(api::CmdResetIC);
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(ErrorText(r), "timeout");
  EXPECT_EQ(corvane::protocol::response::FindItem(r.error()),
            &corvane::protocol::response::ErrFail);
  auto ports = Command(api::CmdSerialPortTest);
  EXPECT_EQ(DataOf<std::vector<std::string>>(ports)->size(), 2u);
}

TEST_F(SelfCheckTest, SingleSerialPortAtRunResetsTheProcessors) {
  serialPorts = std::vector<std::string>{"/dev/ttyS0"};
  Build();
  ethernet.info = zel::Error("no adapters");
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  EXPECT_EQ(mcu.Count("ResetIC"), 1u);
  EXPECT_EQ(log->Count("serial port is abnormal, will reset ic"), 1u);
}

TEST_F(SelfCheckTest, BigXMLJoinsTheDeviceFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "sys_bigxml_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "cfg" / "sub&more");
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  const std::string decl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  write(dir / "cfg" / "a.xml", decl + "\n<Corvane/>" + decl);
  write(dir / "cfg" / "sub&more" / "time_code.xml", R"(<T Support="1" X="2"/>)");
  write(dir / "cfg" / "skip.XML", "no");
  workDir = dir.string();
  Build();
  EXPECT_EQ(ErrorText(Command(api::CmdGetBigXML)), "bigXMLPath is not exist");
  mcu.timeCode = false;
  dc.Put(tag::DataCenterSystemConfigXMLPath, (dir / "cfg").string());
  ethernet.info = model::Ethernet{1, zel::List<model::EthernetInfo>{{}}};
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  std::ifstream in(dir / "big.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string a = (dir / "cfg" / "a.xml").string();
  const std::string t = (dir / "cfg" / "sub&amp;more" / "time_code.xml").string();
  EXPECT_EQ(text, decl + "\n <Files version=\"1.0\"> <File>\n       <path>" + a +
                      "</path>\n       <data>\n\n<Corvane/>" + decl +
                      " </data>\n    </File>\n <File>\n       <path>" + t +
                      "</path>\n       <data>\n<T Support=\"0\" X=\"2\"/> </data>\n    </File>\n"
                      "</Files>");
  auto r = Command(api::CmdGetBigXML);
  EXPECT_EQ(*DataOf<std::string>(r), "./big.xml");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
