#include "corvane/common/protocol/model/console.h"

#include <gtest/gtest.h>

#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocol::model {
namespace {

using zel::json::Marshal;
using zel::json::Unmarshal;

TEST(DeviceStateTest, FlattenedInFieldOrder) {
  DeviceState s;
  s.DeviceStateFPGA.FpgaTemperature = {45.5, TemperatureNormal};
  s.DeviceStateFPGA.FpgaVoltage.FpgaVoltageVint = {1.0, VoltageNormal};
  s.DeviceStateFPGA.FpgaDDR = {1};
  s.DeviceStateFPGA.FpgaClock = 148500000;
  s.DeviceStateFPGA.PowerStates = {1, 0};
  s.DeviceStateSystem.CPUUsage = 12.25;
  EthernetState eth;
  eth.SilkScreenName = 1;
  eth.Name = "LAN1";
  eth.IP = {"10.0.0.2"};
  eth.Mac = "aa";
  eth.NetState = {1.5, 0};
  eth.TransportName = "Intel";
  s.DeviceStateSystem.Ethernet = {eth};
  EXPECT_EQ(Marshal(s),
            R"({"fpgaTemperature":{"value":45.5,"state":1},"fpgaVoltage":{)"
            R"("fpgaVoltageVint":{"value":1,"state":3},"fpgaVoltageVaux":{"value":0,"state":0},)"
            R"("fpgaVoltageVbram":{"value":0,"state":0}},"fpgaDdr":[1],"fpgaClock":148500000,)"
            R"("mvrSourceStates":null,"powerStates":[1,0],"cpuUsage":12.25,"ramUsage":0,)"
            R"("diskUsage":null,"ethernet":[{"silkScreenName":1,"networkState":0,"name":"LAN1",)"
            R"("ip":["10.0.0.2"],"mac":"aa","upload":1.5,"download":0,"adapterName":"Intel"}]})");
  DeviceState back;
  ASSERT_FALSE(Unmarshal(Marshal(s), back));
  EXPECT_EQ(back, s);
}

TEST(NetworkTest, AdapterConnected) {
  const struct {
    const char* status;
    bool connected;
  } cases[] = {{"Up", true}, {"up", false}, {"Disconnected", false}, {"", false}};
  for (const auto& c : cases) {
    NetAdapter a;
    a.Status = c.status;
    EXPECT_EQ(a.Connected(), c.connected) << c.status;
  }
}

TEST(NetworkTest, QueryOutputKeys) {
  // The adapter query's output uses its own key spellings.
  NetAdapter a;
  ASSERT_FALSE(Unmarshal(R"({"Name":"Ethernet 2","InterfaceDescription":"d","Status":"Up",)"
                         R"("IfIndex":12,"DeviceId":"{X}","MediaConnectState":1})",
                         a));
  EXPECT_EQ(a.DeviceID, "{X}");
  EXPECT_EQ(a.IfIndex, 12);
  EXPECT_EQ(Marshal(NetWorks{{static_cast<int64_t>(NetWorkBackup), {}}}),
            R"({"ethernet":{"mode":2,"infos":null}})");
  EthernetInfo info;
  info.DNS = zel::List<std::string>::Empty();
  info.Connected = true;
  EXPECT_EQ(Marshal(info),
            R"({"index":0,"dhcp":0,"ifIndex":0,"netmask":"","ip":"","gateway":"","autoDNS":0,)"
            R"("dns":[],"name":"","adapterName":"","aliasName":"","connected":true})");
  EXPECT_EQ(Marshal(UDiskInfo{"D:\\", "USB"}), R"({"path":"D:\\","name":"USB"})");
}

TEST(TimeTest, TimeOfDayUnderItsFieldName) {
  Time t{1, 8, HourMode24, TimePeriodPM, "2024-01-02", "13:04:05"};
  EXPECT_EQ(
      Marshal(t),
      R"({"id":1,"timezone":8,"hourMode":1,"period":1,"date":"2024-01-02","time":"13:04:05"})");
  EXPECT_EQ(zel::Format("%+v", t),
            "{ID:1 Timezone:8 HourMode:1 Period:1 Date:2024-01-02 Time:13:04:05}");
  DateTimeReq req;
  ASSERT_FALSE(Unmarshal(R"({"date":"d","time":"t","timezone":-5,"hourMode":0,"period":0})", req));
  EXPECT_EQ(req.Timezone, -5);
  EXPECT_EQ(req.HourMode, HourMode12);
}

TEST(ServiceRecordsTest, JsonForms) {
  EXPECT_EQ(Marshal(PowerOption{SoftPowerOff}), R"({"option":2})");
  EXPECT_EQ(Marshal(Service{ServiceStart, ServiceOfKVM}), R"({"action":1,"index":8})");
  EXPECT_EQ(Marshal(OpenCloseService{2, true}), R"({"serviceId":2,"action":true})");
  EXPECT_EQ(Marshal(FpgaSelfCheck{1, 3}), R"({"type":1,"time":3})");
  EXPECT_EQ(Marshal(UpgradeRate{UpgradeResultComplete, 100, "完成"}),
            R"({"result":200,"rate":100,"msg":"完成"})");
  // Both members are left out when empty.
  EXPECT_EQ(Marshal(UpgradeVersionInfo{}), "{}");
  EXPECT_EQ(Marshal(UpgradeVersionInfo{"", "1.2"}), R"({"version":"1.2"})");
  EXPECT_EQ(zel::Format("%v", PowerKeyState{key::Press, 5}), "{Press 5}");
}

TEST(AgingTestRecordsTest, LeftOutMembers) {
  UsbDevice u{1, "disk", 1, 20.5, 30, 2, "E:", true, {Position{1, 2}}};
  EXPECT_EQ(
      Marshal(u),
      R"({"id":1,"name":"disk","connState":1,"uploadRate":20.5,"downloadRate":30,"dataLink":2})");
  EXPECT_EQ(Marshal(Position{3, 4}), "{}");
  AgingTestResult r;
  r.OperationType = TimecodeInterfaceTest;
  r.UsbDeviceList = {u};
  r.KeyboardEventList = zel::List<KeyboardEvent>::Empty();
  EXPECT_EQ(Marshal(r),
            R"({"operationType":8,"result":0,"usbDeviceList":[{"id":1,"name":"disk","connState":1,)"
            R"("uploadRate":20.5,"downloadRate":30,"dataLink":2}],"keyboardEventList":[],)"
            R"("timecodeInterfaceLinkList":null})");
  AgingTest t;
  ASSERT_FALSE(Unmarshal(R"({"operationType":2,"action":1,"param":"x"})", t));
  EXPECT_EQ(t.OperationType, UsbSpeedTest);
  EXPECT_EQ(t.Action, AgingTestStart);
}

}  // namespace
}  // namespace corvane::protocol::model
