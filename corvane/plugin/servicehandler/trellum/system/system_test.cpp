#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

#include <filesystem>

namespace corvane::servicehandler::trellum::system::testing {
namespace {

using SystemTest = SystemFixture;

TEST_F(SystemTest, UnknownCodesAndTypesAnswerTheirTexts) {
  Build();
  EXPECT_EQ(ErrorText(Command(4242)), "commandMessage code is not defined");
  EXPECT_EQ(ErrorText(Event(4242)), "eventMessage code is not defined");
  EXPECT_EQ(ErrorText(Send(7, 1)), "message type is not defined");
}

TEST_F(SystemTest, ObjectInitTakesOnlyTextAndKeepsConfigOnError) {
  Build();
  EXPECT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemInit,
                    std::string(R"({"cpuPercentInterval":250,"fileRoots":["/tmp"]})"))
                   .error());
  EXPECT_EQ(manager->GetConfig().CPUPercentInterval, 250);
  EXPECT_EQ(ErrorText(Send(zel::kMessageTypeSystem, zel::kSystemInit, int64_t{1})),
            "data is not string");
  EXPECT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemInit, std::string("{bad")).error());
  EXPECT_EQ(manager->GetConfig().CPUPercentInterval, 250);
}

TEST_F(SystemTest, RunRegistersInListOrderAndSurvivesNetworkFailure) {
  auto dir = std::filesystem::temp_directory_path() / "sys_run_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  workDir = dir.string();
  Build();
  ethernet.info = zel::Error("getEthernetInfo err adapters");
  auto r = Send(zel::kMessageTypeSystem, zel::kSystemRun);
  EXPECT_FALSE(r.error()) << r.error().Text();
  const std::vector<uint32_t> commandOrder = {1002, 1003, 1012, 1013, 1017, 1018, 1021, 1023, 1024,
                                              1025, 1022, 1040, 1041, 1019, 1020, 1042, 1043, 1044,
                                              1045, 1046, 1091, 1039, 1058, 1060, 1061, 1059};
  EXPECT_EQ(commands.registered, commandOrder);
  const std::vector<uint32_t> eventOrder = {0xF1001000, 1006, 1011, 1002, 1003,
                                            1004,       1015, 1016, 0xB1000, 1019};
  EXPECT_EQ(events.registered, eventOrder);
  EXPECT_TRUE(manager->CurrentEthernet().Infos.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "big.xml"));
  EXPECT_EQ(log->Count("in system run, get Ethernet info failed, err: "), 1u);
  // Serial ports were fine: no reset pulse.
  EXPECT_EQ(mcu.Count("ResetIC"), 0u);
  // The key skin got its default.
  EXPECT_EQ(dc.Value<model::KeySkin>(tag::DataCenterKeySkin)->ID, 1);
  std::filesystem::remove_all(dir);
}

TEST_F(SystemTest, StopAndShutdownAnswerNothing) {
  Build();
  for (uint32_t code : {zel::kSystemStop, zel::kSystemShutdown, 0x1234u}) {
    auto r = Send(zel::kMessageTypeSystem, code);
    EXPECT_FALSE(r.error());
    EXPECT_EQ(r.value(), nullptr);
  }
}

TEST_F(SystemTest, SameCodeIsTwoHandlersInTheTwoSpaces) {
  Build();
  model::EthernetInfo port;
  port.IP = "10.0.0.2";
  ethernet.info = model::Ethernet{1, zel::List<model::EthernetInfo>{port}};
  // Event 1002 pauses polling; command 1002 answers the network view.
  EXPECT_EQ(CodeOf(Event(1002)), 0u);
  EXPECT_EQ(log->Count("handleUpgradeStart, disable get device state"), 1u);
  auto r = Command(1002);
  ASSERT_NE(DataOf<model::NetWorks>(r), nullptr);
  EXPECT_EQ(DataOf<model::NetWorks>(r)->Ethernet.Infos[0].IP, "10.0.0.2");
  // Event 1019 opens the explorer; command 1019 starts the self-check.
  (void)Event(1019);
  ASSERT_EQ(pusher.Of(api::PushService).size(), 1u);
  EXPECT_EQ(pusher.Of(api::PushService)[0].json, R"({"action":1,"index":10})");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
