#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/config/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace corvane::protocol::config {
namespace {

EnumValue Enum(std::initializer_list<int64_t> values, float k) {
  EnumValue e;
  e.Coefficient = k;
  e.Enums = zel::List<EnumAttr>::Empty();
  for (int64_t v : values) e.Enums.push_back(EnumAttr{v});
  return e;
}

TEST(ValidTest, RangeAndEnumMessages) {
  RangeValue r;
  r.Min = 0;
  r.Max = 100;
  EXPECT_FALSE(r.Valid(0));
  EXPECT_FALSE(r.Valid(100));
  EXPECT_EQ(r.Valid(101).Text(), "must in [0.00, 100.00]");
  EXPECT_EQ(r.Valid(-1).Text(), "must in [0.00, 100.00]");
  r.Coefficient = 0.1f;
  EXPECT_EQ(r.Valid(101).Text(), "must in [0.00, 10.00]");

  const struct {
    EnumValue e;
    int64_t v;
    const char* want;  // nullptr: accepted
  } cases[] = {
      {Enum({0, 1}, 0), 1, nullptr},
      {Enum({0, 1}, 0), 2, "must be one of 0,1"},
      {Enum({0, 1}, 1), 2, "must be one of 0,1"},
      {Enum({0, 1}, 0.5f), 2, "must be one of 0.00,0.50"},
      {Enum({}, 0), 0, "must be one of "},
      {EnumValue{}, 0, "must be one of "},
  };
  for (const auto& c : cases) {
    zel::Error err = c.e.Valid(c.v);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.Text();
    } else {
      EXPECT_EQ(err.Text(), c.want);
    }
  }
  EXPECT_FLOAT_EQ(EnumValue{}.GetCoefficient(), 1.0f);
}

TEST(SupportInfoTest, SupportedAndEditable) {
  SupportInfo none;
  EXPECT_FALSE(none.IsSupported());
  EXPECT_FALSE(none.IsEditable());
  SupportInfo two{2, 1};
  EXPECT_TRUE(two.IsSupported());
  EXPECT_TRUE(two.IsEditable());
  LightOne one;
  one.Support = -1;
  EXPECT_TRUE(one.IsSupported());
}

constexpr char kLightXML[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Corvane version="1.2">
  <Device>
    <Lights>
      <Light LightType="0" Support="1">
        <LightOne Index="1" Position="3" McuValue="7" OnHoldTime="10" OffHoldTime="20" Support="1" Editable="1">
          <OnOff Support="1"><Enum Value="0"/><Enum Value="1"/></OnOff>
          <Brightness Support="1" Coefficient="2.55"><Enum Value="0"/><Enum Value="50"/><Enum Value="100"/></Brightness>
          <Color Support="1"><R Min="0" Max="255"/><G Min="0" Max="255"/><B Min="0" Max="128"/></Color>
        </LightOne>
        <LightOne Index="2"/>
      </Light>
      <Light LightType="1"/>
      <Light LightType="2"><LightOne Index="5"/></Light>
    </Lights>
  </Device>
</Corvane>)";

TEST(LightConfigTest, DecodesAndLooksUpLights) {
  LightConfig cfg;
  ASSERT_FALSE(UnmarshalXML(kLightXML, cfg));
  EXPECT_EQ(cfg.XMLName, "Corvane");
  EXPECT_EQ(cfg.Version, "1.2");
  const Lights& lights = cfg.Device.Lights;
  ASSERT_EQ(lights.Light.size(), 3u);
  auto one = lights.GetLight(LightType::GooseNeck, 1);
  ASSERT_TRUE(one.ok()) << one.error().Text();
  EXPECT_EQ(one->Position, 3);
  EXPECT_EQ(one->McuValue, 7);
  EXPECT_EQ(one->OffHoldTime, 20);
  EXPECT_TRUE(one->IsEditable());
  EXPECT_FLOAT_EQ(one->Brightness.Coefficient, 2.55f);
  EXPECT_EQ(one->Brightness.Enums.size(), 3u);
  EXPECT_EQ(one->Color.B.Max, 128);
  EXPECT_FALSE(one->OnOff.Valid(1));

  EXPECT_EQ(lights.GetLight(LightType::Logo, 5)->Index, 5);
  auto missingKind = lights.GetLight(LightType::Power, 1);
  EXPECT_EQ(missingKind.error().Text(), "must be one of 0,1,2");
  EXPECT_EQ(missingKind.value(), LightOne{});
  EXPECT_EQ(lights.GetLight(LightType::GooseNeck, 9).error().Text(), "must be one of 1,2");
  EXPECT_EQ(lights.GetLight(LightType::Ambient, 1).error().Text(), "must be one of ");
}

TEST(DeviceXMLTest, RootElementAndSyntaxErrors) {
  const std::string body = std::string(kLightXML);
  std::string renamed = body;
  renamed.replace(renamed.find("<Corvane"), 8, "<Console");
  renamed.replace(renamed.rfind("</Corvane>"), 10, "</Console>");
  LightConfig cfg;
  EXPECT_EQ(UnmarshalXML(renamed, cfg).Text(),
            "expected element type <Corvane> but have <Console>");
  EXPECT_TRUE(UnmarshalXML("<Corvane><Device>", cfg));
  EXPECT_TRUE(UnmarshalXML("", cfg));
  FeatureConfig feature;
  EXPECT_TRUE(UnmarshalXML(R"(<Corvane><Device ModuleId="x"/></Corvane>)", feature));
}

TEST(DeviceXMLTest, KeyFile) {
  KeyConfig cfg;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane version="1">
<Device><Keyboard KeyNumber="120" PressKeyExcuseTime="50" ReportDuration="30">
  <Screen Support="1">
    <Buttons>
      <Button ECKey="17" LongPressTime="800"><Function Operation="1" Mode="2" Command="3"/><Function Operation="4"/></Button>
    </Buttons>
    <Commands><Command Value="9" Customize="1" Multi="0" Combination="A+B" Description="take"/></Commands>
  </Screen>
  <Door><SpecialFunctions><SpecialFunction Value="2" Description="reset"><Keys><Key Key="5" Type="1"/><Key Key="6" Type="2"/></Keys></SpecialFunction></SpecialFunctions></Door>
</Keyboard></Device></Corvane>)",
                            cfg));
  const Keyboard& kb = cfg.Device.Keyboard;
  EXPECT_EQ(kb.KeyNumber, 120);
  EXPECT_EQ(kb.ReportDuration, 30);
  EXPECT_EQ(kb.Screen.Support, 1);
  EXPECT_EQ(kb.Layer.Support, 0);
  ASSERT_EQ(kb.Screen.Buttons.size(), 1u);
  EXPECT_EQ(kb.Screen.Buttons[0].LongPressTime, 800);
  ASSERT_EQ(kb.Screen.Buttons[0].Functions.size(), 2u);
  EXPECT_EQ(kb.Screen.Buttons[0].Functions[0].Command, 3);
  EXPECT_EQ(kb.Screen.Commands[0].Combination, "A+B");
  ASSERT_EQ(kb.Door.SpecialFunctions.size(), 1u);
  EXPECT_EQ(kb.Door.SpecialFunctions[0].Keys[1].Type, 2);
  EXPECT_TRUE(kb.Layer.Buttons.IsNull());
}

TEST(DeviceXMLTest, ScreenTimeAndTimeCodeFiles) {
  ScreenConfig screen;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device><Screens>
<Screen Type="1" Index="0" ScreenId="3"><Layout X="0" Y="0" Width="1920" Height="1080"/>
<SwitchSource Support="1"><SourceNum Value="4"/><Resolution x="1" y="2" w="3" h="4"/><DefaultCopyResolution x="0" y="0" w="960" h="540"/></SwitchSource>
<MVR><Resolution x="10" y="20" w="30" h="40"/></MVR></Screen></Screens></Device></Corvane>)",
                            screen));
  ASSERT_EQ(screen.Device.Screens.size(), 1u);
  const Screen& s = screen.Device.Screens[0];
  EXPECT_EQ(s.ScreenId, 3);
  EXPECT_EQ(s.Layout.Width, 1920);
  EXPECT_TRUE(s.SwitchSource.IsSupported());
  EXPECT_EQ(s.SwitchSource.SourceNum.Value, 4);
  EXPECT_EQ(s.SwitchSource.Resolution, (Resolution{1, 2, 3, 4}));
  EXPECT_EQ(s.SwitchSource.DefaultCopyResolution.W, 960);
  EXPECT_EQ(s.MVR.Resolution.H, 40);

  TimeConfig time;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device><Timezones DefaultTimeZone="2">
<Timezone Id="1" Value="UTC" DisplayName="(UTC) Coordinated Universal Time" Description="utc"/>
<Timezone Id="2" Value="Europe/Berlin" DisplayName="(UTC+01:00) Berlin"/></Timezones>
<DefaultHourMode Value="0"/></Device></Corvane>)",
                            time));
  EXPECT_EQ(time.Device.Timezones.DefaultTimeZone, 2);
  ASSERT_EQ(time.Device.Timezones.Timezone.size(), 2u);
  EXPECT_EQ(time.Device.Timezones.Timezone[1].Value, "Europe/Berlin");
  EXPECT_EQ(time.Device.DefaultHourMode.Value, 0);

  TimeCodeConfig tc;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device><TimeCode Support="2"/></Device></Corvane>)", tc));
  EXPECT_TRUE(tc.Device.TimeCode.IsSupported());
  EXPECT_FALSE(tc.Device.TimeCode.IsEditable());
}

// The shipped configuration: runtime.toml names the device files that exist,
// and their values are ones the program accepts.
TEST(DeviceXMLTest, ShippedFiles) {
  auto text = [](const std::string& name) {
    std::ifstream in(std::string(CORVANE_CONFIG_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto runtime = DecodeSystemConfig(text("runtime.toml"));
  ASSERT_TRUE(runtime.ok()) << runtime.error().Text();
  // The configuration export recognises the time-code file by this name.
  EXPECT_EQ(runtime->ConfigPath.TimeCodeConfigPath, "./config/time_code.xml");
  TimeCodeConfig tc;
  ASSERT_FALSE(UnmarshalXML(text("time_code.xml"), tc));
  EXPECT_TRUE(tc.Device.TimeCode.IsSupported());

  TimeConfig time;
  ASSERT_FALSE(UnmarshalXML(text("time.xml"), time));
  EXPECT_EQ(time.Device.DefaultHourMode.Value, 1);  // 24-hour
  EXPECT_FALSE(time.Device.Timezones.Timezone.empty());
}

TEST(DeviceXMLTest, MonitorAndFeatureFiles) {
  MonitorConfig mon;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device><Monitors>
<Interval Support="1" Value="5" DataType="1"/>
<Boards><Board Type="1"><Monitor Type="1" Min="-10.5" Max="85"/><Monitor Type="2" Min="0" Max="3.3"/></Board>
<FanThresholds><FanThreshold TempMin="0" TempMax="40" FanRatio="30"/><FanThreshold TempMin="40" TempMax="200" FanRatio="100"/></FanThresholds>
</Boards></Monitors></Device></Corvane>)",
                            mon));
  const Monitors& m = mon.Device.Monitors;
  EXPECT_EQ(m.Interval.Value, 5);
  ASSERT_EQ(m.Boards.size(), 1u);
  EXPECT_DOUBLE_EQ(m.Boards[0].Monitor[0].Min, -10.5);
  ASSERT_EQ(m.FanThresholds.size(), 2u);
  EXPECT_EQ(m.FanThresholds[1].FanRatio, 100);
  MonitorConfig bad;
  EXPECT_TRUE(UnmarshalXML(
      R"(<Corvane><Device><Monitors><Boards><FanThresholds><FanThreshold FanRatio="300"/></FanThresholds></Boards></Monitors></Device></Corvane>)",
      bad));

  FeatureConfig feature;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane version="2"><Device ModuleId="4097" Name="T1">
<TypeName><zh_CN>控制台</zh_CN><en>Console</en></TypeName>
<Key Support="1"/><Light Support="1" Editable="1"/>
<DeviceSelfCheck Support="1"><Time Value="60"/><LightFlashInterval Value="500"/>
<LightColors><LightColor R="255" G="0" B="0"/><LightColor R="0" G="255" B="0"/></LightColors></DeviceSelfCheck>
<DeviceMonitor Support="1"/><Caps Support="0"/><TouchScreenCorrect>  1,0,0  </TouchScreenCorrect>
<Media Support="1"><SupportNames><Name Value="QuorinA"/><Name Value="QuorinB"/></SupportNames></Media>
<KVMPreset><MAXCount> 16 </MAXCount></KVMPreset></Device></Corvane>)",
                            feature));
  const FeatureDeviceConfig& d = feature.Device;
  EXPECT_EQ(d.ModelID, 4097);
  EXPECT_EQ(d.Name, "T1");
  EXPECT_EQ(d.TypeName.CNName, "控制台");
  EXPECT_EQ(d.TypeName.ENName, "Console");
  EXPECT_TRUE(d.Light.IsEditable());
  EXPECT_FALSE(d.Caps.IsSupported());
  EXPECT_EQ(d.DeviceSelfCheck.Time.Value, 60);
  ASSERT_EQ(d.DeviceSelfCheck.LightColors.size(), 2u);
  EXPECT_EQ(d.DeviceSelfCheck.LightColors[1].G, 255);
  EXPECT_EQ(d.TouchScreenCorrect, "  1,0,0  ");
  EXPECT_EQ(d.Media.SupportNames, (zel::List<std::string>{"QuorinA", "QuorinB"}));
  EXPECT_EQ(d.KVMPreset.MAXCount, 16);
}

TEST(DeviceXMLTest, NetworkAndAgingTestFiles) {
  NetworkConfig net;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device>
<Networks><Network SilkScreenName="1" Name="eth-a" DefaultIp="192.168.0.10" DefaultNetMask="255.255.255.0" DefaultGateway="192.168.0.1"/><Network SilkScreenName="2"/></Networks>
<BackupNetworks><Network SilkScreenName="1" DefaultIp="10.0.0.2"/></BackupNetworks></Device></Corvane>)",
                            net));
  ASSERT_EQ(net.Device.Networks.size(), 2u);
  EXPECT_EQ(net.Device.Networks[0].Name, "eth-a");
  EXPECT_EQ(net.Device.Networks[0].DefaultGateway, "192.168.0.1");
  ASSERT_EQ(net.Device.BackupNetworks.size(), 1u);
  EXPECT_EQ(net.Device.BackupNetworks[0].DefaultIp, "10.0.0.2");

  AgingTestConfig aging;
  ASSERT_FALSE(UnmarshalXML(R"(<Corvane><Device Support="1">
<LoopbackNet><Network SilkScreenName="1"/><Network SilkScreenName="2"/></LoopbackNet>
<USB Support="1"><Interfaces><Interface ID="1" Name="USB-A front" Type="3" Speed="5000"><Position HWPort="2" Hub="1"/></Interface></Interfaces></USB>
<TimecodeInterface Support="1"><DataLinks><DataLink Src="1" Dst="2"/></DataLinks></TimecodeInterface></Device></Corvane>)",
                            aging));
  EXPECT_TRUE(aging.Device.IsSupported());
  EXPECT_EQ(aging.Device.LoopbackNet.size(), 2u);
  ASSERT_EQ(aging.Device.USB.Interfaces.size(), 1u);
  EXPECT_EQ(aging.Device.USB.Interfaces[0].Name, "USB-A front");
  ASSERT_EQ(aging.Device.USB.Interfaces[0].Positions.size(), 1u);
  EXPECT_EQ(aging.Device.USB.Interfaces[0].Positions[0].HWPort, 2);
  EXPECT_EQ(aging.Device.TimecodeInterface.DataLinks[0].Dst, 2);
}

}  // namespace
}  // namespace corvane::protocol::config
