#include "corvane/common/protocol/config/system.h"

#include <gtest/gtest.h>

namespace corvane::protocol::config {
namespace {

constexpr char kRuntime[] = R"(
[DataBase]
Path = "./db/user.db"
BackUpPath = "./db/user.bak.db"
UpgradeScriptDir = "./db/upgrade"
Version = "1.0.3"
Enable = true

[ConfigPath]
AppConfigPath = "./config/app.xml"
KeyConfigPath = "./config/key.xml"
LightConfigPath = "./config/light.xml"

[[LogPaths]]
Path = "./log"
[[LogPaths]]
Path = "./panic"

[Ptz]
AccessPtzTimeInterval = 30

[PanicLog]
Path = "./log/panic.log"

[[ClientTypes]]
ClientType = 2
  [[ClientTypes.SupportDevice]]
  ModelID = 4097
  [[ClientTypes.SupportDevice]]
  ModelID = 4098

[Server]
Mirelk = "127.0.0.1:19997"

[UpgradeInfo.HardwareVersion]
RegistryPath = "SOFTWARE\\Trellum"
RegistryName = "HardwareVersion"

[UpgradeInfo.SoftwareVersion]
RegistryPath = "SOFTWARE\\Trellum\\Apps"
  [[UpgradeInfo.SoftwareVersion.RegistryNames]]
  RegistryName = "Corvane"
)";

TEST(SystemConfigTest, DecodesEveryTableAndLeavesMissingKeysEmpty) {
  auto cfg = DecodeSystemConfig(kRuntime);
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  EXPECT_EQ(cfg->DataBase.Version, "1.0.3");
  EXPECT_TRUE(cfg->DataBase.Enable);
  EXPECT_EQ(cfg->ConfigPath.LightConfigPath, "./config/light.xml");
  EXPECT_EQ(cfg->ConfigPath.NetworkConfigPath, "");
  ASSERT_EQ(cfg->LogPaths.size(), 2u);
  EXPECT_EQ(cfg->LogPaths[1].Path, "./panic");
  EXPECT_EQ(cfg->Ptz.AccessPtzTimeInterval, 30);
  EXPECT_FALSE(cfg->PprofEnable.Enable);  // no [PprofEnable]: profiling off
  EXPECT_EQ(cfg->PanicLog.Path, "./log/panic.log");
  ASSERT_EQ(cfg->ClientTypes.size(), 1u);
  EXPECT_EQ(cfg->ClientTypes[0].ClientType, 2);
  ASSERT_EQ(cfg->ClientTypes[0].SupportDevices.size(), 2u);
  EXPECT_EQ(cfg->ClientTypes[0].SupportDevices[1].ModelID, 4098);
  EXPECT_EQ(cfg->Server.Mirelk, "127.0.0.1:19997");
  EXPECT_EQ(cfg->UpgradeInfo.HardwareVersion.RegistryPath, "SOFTWARE\\Trellum");
  ASSERT_EQ(cfg->UpgradeInfo.SoftwareVersion.RegistryNames.size(), 1u);
  EXPECT_EQ(cfg->UpgradeInfo.SoftwareVersion.RegistryNames[0].RegistryName, "Corvane");
  EXPECT_TRUE(cfg->UpgradeInfo.OsVersion.RegistryNames.IsNull());
}

TEST(SystemConfigTest, RoundTripKeepsTheRecord) {
  auto cfg = DecodeSystemConfig(kRuntime);
  ASSERT_TRUE(cfg.ok());
  cfg->PprofEnable.Enable = true;
  const std::string text = EncodeSystemConfig(*cfg);
  auto again = DecodeSystemConfig(text);
  ASSERT_TRUE(again.ok()) << again.error().Text() << "\n" << text;
  EXPECT_EQ(*again, *cfg);
  EXPECT_NE(text.find("[DataBase]"), std::string::npos);
  EXPECT_NE(text.find("[[ClientTypes.SupportDevice]]"), std::string::npos) << text;
}

// The layout runtime.toml is written in: keys in record order, a table's own
// keys before its sub-tables, two blanks per level of nesting.
TEST(SystemConfigTest, WritesKeysInRecordOrderIndentedByTwo) {
  SystemConfig cfg;
  cfg.DataBase = {"./db/a.db", "./db/b.db", "./db/up", "1.0.0", true};
  cfg.LogPaths = {{"./log"}};
  cfg.ClientTypes = {{2, {{4097}}}};
  cfg.Server.Mirelk = "say \"hi\"\\";
  cfg.UpgradeInfo.HardwareVersion = {"SOFTWARE\\T", "HardwareVersion"};
  cfg.UpgradeInfo.SoftwareVersion = {"SOFTWARE\\V", {{"Corvane"}}};
  cfg.UpgradeInfo.OsVersion.RegistryPath = "SOFTWARE\\O";
  cfg.UpgradeInfo.OsVersion.RegistryNames = zel::List<RegistryName>::Empty();
  const std::string text = EncodeSystemConfig(cfg);
  const std::string head =
      "[DataBase]\n"
      "  Path = \"./db/a.db\"\n"
      "  BackUpPath = \"./db/b.db\"\n"
      "  UpgradeScriptDir = \"./db/up\"\n"
      "  Version = \"1.0.0\"\n"
      "  Enable = true\n"
      "\n"
      "[ConfigPath]\n"
      "  AppConfigPath = \"\"\n";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  const std::string tail =
      "\n"
      "[[LogPaths]]\n"
      "  Path = \"./log\"\n"
      "\n"
      "[Ptz]\n"
      "  AccessPtzTimeInterval = 0\n"
      "\n"
      "[PprofEnable]\n"
      "  Enable = false\n"
      "\n"
      "[PanicLog]\n"
      "  Path = \"\"\n"
      "\n"
      "[[ClientTypes]]\n"
      "  ClientType = 2\n"
      "\n"
      "  [[ClientTypes.SupportDevice]]\n"
      "    ModelID = 4097\n"
      "\n"
      "[Server]\n"
      "  Mirelk = \"say \\\"hi\\\"\\\\\"\n"
      "\n"
      "[UpgradeInfo]\n"
      "  [UpgradeInfo.HardwareVersion]\n"
      "    RegistryPath = \"SOFTWARE\\\\T\"\n"
      "    RegistryName = \"HardwareVersion\"\n"
      "  [UpgradeInfo.SoftwareVersion]\n"
      "    RegistryPath = \"SOFTWARE\\\\V\"\n"
      "\n"
      "    [[UpgradeInfo.SoftwareVersion.RegistryNames]]\n"
      "      RegistryName = \"Corvane\"\n"
      "  [UpgradeInfo.OsVersion]\n"
      "    RegistryPath = \"SOFTWARE\\\\O\"\n"
      "    RegistryNames = []\n"
      "\n"
      "[DeviceTrust]\n"
      "  CAFile = \"\"\n"
      "  CAPath = \"\"\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  auto again = DecodeSystemConfig(text);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(*again, cfg);
}

TEST(SystemConfigTest, Errors) {
  auto syntax = DecodeSystemConfig("[DataBase\nPath = 1");
  EXPECT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().Text().rfind("toml: line 1", 0), 0u) << syntax.error().Text();
  auto kind = DecodeSystemConfig("[DataBase]\nPath = 5\n");
  EXPECT_EQ(kind.error().Text(),
            "toml: incompatible types: TOML key \"DataBase.Path\" has type integer; destination "
            "has type string");
  EXPECT_FALSE(DecodeSystemConfig("LogPaths = 3").ok());
  EXPECT_TRUE(DecodeSystemConfig("").ok());
}

TEST(SystemConfigTest, PrintsAsRecord) {
  SystemConfig cfg;
  cfg.PanicLog.Path = "p.log";
  const std::string text = zel::Format("%+v", cfg);
  EXPECT_NE(text.find("PanicLog:{Path:p.log}"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::protocol::config
