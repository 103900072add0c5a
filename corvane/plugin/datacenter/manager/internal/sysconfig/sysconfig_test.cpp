#include "corvane/plugin/datacenter/manager/internal/sysconfig/sysconfig.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::datacenter::manager::internal::sysconfig {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr char kRuntime[] = R"([ConfigPath]
AppConfigPath = "./config/app.xml"
KeyConfigPath = "config/key.xml"
LightConfigPath = "./config/x.xml"
ScreenConfigPath = "./config/screen.xml"
NetworkConfigPath = "./config/network.xml"
FeatureConfigPath = "./config/feature.xml"
AgingTestConfigPath = "config/aging.xml"
[PanicLog]
Path = "./log/panic.log"
)";

class SysConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("sysconfig_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    Write(dir / "config/runtime.toml", kRuntime);
    options.projectPath = dir.string();
    options.workDir = dir.string();
    options.adapters = [this]() -> zel::Result<std::vector<protocol::model::NetAdapterHardware>> {
      ++adapterCalls;
      return std::vector<protocol::model::NetAdapterHardware>{{"enp3s0", "igc", 3},
                                                              {"enp5s0", "igc", 5}};
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  Options options;
  int adapterCalls = 0;
};

TEST_F(SysConfigTest, RuntimeTomlIsCachedAndCopied) {
  SystemConfigStore store(options);
  auto a = store.Get(tag::DataCenterSystemConfigRuntimeConfig, {});
  ASSERT_TRUE(a.ok()) << a.error().Text();
  auto* first = zel::AnyCast<config::SystemConfig>(*a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->PanicLog.Path, "./log/panic.log");
  first->PanicLog.Path = "changed";
  fs::remove(dir / "config/runtime.toml");  // cached: the file is not read again
  auto b = store.Get(tag::DataCenterSystemConfigRuntimeConfig, {});
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(zel::AnyCast<config::SystemConfig>(*b)->PanicLog.Path, "./log/panic.log");
}

TEST_F(SysConfigTest, BrokenRuntimeTomlFailsUntilMended) {
  Write(dir / "config/runtime.toml", "[PanicLog\nPath = 1");
  DravikConfig runtime(options);
  auto bad = runtime.GetRuntimeCfg();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text().rfind("\n\n Decode toml failed: toml: line 1", 0), 0u)
      << bad.error().Text();
  EXPECT_EQ(bad.error().Text().substr(bad.error().Text().size() - 2), "\n\n");
  EXPECT_FALSE(runtime.GetRuntimeCfg().ok());
  Write(dir / "config/runtime.toml", kRuntime);
  EXPECT_TRUE(runtime.GetRuntimeCfg().ok());
}

TEST_F(SysConfigTest, SetRuntimeConfigRewritesButKeepsTheCache) {
  SystemConfigStore store(options);
  auto cfg = store.Runtime().GetRuntimeCfg();
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(store.Set(tag::DataCenterSystemConfigRuntimeConfig, std::string("x"), {}).error().Text(),
            "SetRuntimeConfig type not match");
  config::SystemConfig next = *cfg;
  next.PanicLog.Path = "./other.log";
  ASSERT_FALSE(store.Set(tag::DataCenterSystemConfigRuntimeConfig, next, {}).error());
  EXPECT_EQ(store.Runtime().GetRuntimeCfg()->PanicLog.Path, "./log/panic.log");
  DravikConfig fresh(options);
  EXPECT_EQ(fresh.GetRuntimeCfg()->PanicLog.Path, "./other.log");
  EXPECT_FALSE(store.Set(tag::DataCenterLightManagerXMLConfig, 1, {}).error());
  EXPECT_FALSE(store.Delete(tag::DataCenterSystemConfigRuntimeConfig, {}));

  fs::remove(dir / "config/runtime.toml");
  EXPECT_EQ(store.Set(tag::DataCenterSystemConfigRuntimeConfig, next, {})
                .error().Text()
                .rfind("open run time config file err:open ", 0),
            0u);
  EXPECT_FALSE(fs::exists(dir / "config/runtime.toml"));
}

TEST_F(SysConfigTest, KilledWriterLeavesOldOrNewFileWhole) {
  DravikConfig reader(options);
  auto base = reader.GetRuntimeCfg();
  ASSERT_TRUE(base.ok());
  config::SystemConfig big = *base;
  for (int i = 0; i < 2000; ++i) big.LogPaths.push_back({"./log/dir" + std::to_string(i)});
  const std::string oldText = Slurp(dir / "config/runtime.toml");
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DravikConfig writer(options);
      for (int i = 0;; ++i) {
        config::SystemConfig c = (i % 2) ? big : *base;
        (void)writer.SetRuntimeConfig(c);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 7));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    DravikConfig check(options);
    auto got = check.GetRuntimeCfg();
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(*got == *base || *got == big);
  }
  (void)oldText;
}

TEST_F(SysConfigTest, XmlFilesPathsCacheAndErrors) {
  SystemConfigStore store(options);
  // Missing screen file: fails until it is put in place.
  auto missing = store.Get(tag::DataCenterScreenXMLConfig, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text().rfind("parse xml file error:ReadFile2Bytes ", 0), 0u)
      << missing.error().Text();
  Write(dir / "config/screen.xml",
        R"(<Corvane><Device><Screens><Screen Index="2"/></Screens></Device></Corvane>)");
  auto screen = store.Get(tag::DataCenterScreenXMLConfig, {});
  ASSERT_TRUE(screen.ok()) << screen.error().Text();
  EXPECT_EQ(zel::AnyCast<config::ScreenConfig>(*screen)->Device.Screens[0].Index, 2);

  // LightConfigPath ./config/x.xml is the file x.xml below the executable's directory.
  Write(dir / "config/x.xml", R"(<Corvane version="3"><Device><Lights/></Device></Corvane>)");
  auto light = store.Get(tag::DataCenterLightManagerXMLConfig, {});
  ASSERT_TRUE(light.ok()) << light.error().Text();
  EXPECT_EQ(zel::AnyCast<config::LightConfig>(*light)->Version, "3");
  fs::remove(dir / "config/x.xml");
  EXPECT_TRUE(store.Get(tag::DataCenterLightManagerXMLConfig, {}).ok());  // parsed once

  Write(dir / "config/feature.xml", R"(<Console><Device/></Console>)");
  EXPECT_EQ(store.Get(tag::DataCenterFeatureXMLConfig, {})
                .error()
                .Text()
                .rfind("GetFeatureConfig failed: Unmarshal ", 0),
            0u);

  Write(dir / "config/key.xml", R"(<Corvane><Device><Keyboard KeyNumber="7"/></Device></Corvane>)");
  auto key = store.Get(tag::DataCenterKeyManagerXMLConfig, {});
  ASSERT_TRUE(key.ok()) << key.error().Text();
  EXPECT_EQ(zel::AnyCast<config::KeyConfig>(*key)->Device.Keyboard.KeyNumber, 7);

  EXPECT_EQ(*zel::AnyCast<std::string>(*store.Get(tag::DataCenterSystemConfigXMLPath, {})),
            "./config/app.xml");
  EXPECT_EQ(store.Get(tag::SystemConfig, {}).error().Text(), "");
  EXPECT_FALSE(store.Get(tag::SystemConfig, {}).ok());
  EXPECT_FALSE(store.Get(20012, {}).ok());
}

TEST_F(SysConfigTest, NetworkNamesComeFromAdapterBus) {
  Write(dir / "config/network.xml", R"(<Corvane><Device>
<Networks><Network SilkScreenName="1" Name="file-1"/><Network SilkScreenName="2" Name="file-2"/></Networks>
<BackupNetworks><Network SilkScreenName="1" Name="backup"/></BackupNetworks></Device></Corvane>)");
  Write(
      dir / "config/aging.xml",
      R"(<Corvane><Device><LoopbackNet><Network SilkScreenName="1"/></LoopbackNet></Device></Corvane>)");
  SystemConfigStore store(options);
  auto net = store.Get(tag::DataCenterNetworkXMLConfig, {});
  ASSERT_TRUE(net.ok()) << net.error().Text();
  const auto* cfg = zel::AnyCast<config::NetworkConfig>(*net);
  EXPECT_EQ(cfg->Device.Networks[0].Name, "enp3s0");  // bus 3
  EXPECT_EQ(cfg->Device.Networks[1].Name, "file-2");  // no adapter on bus 4
  EXPECT_EQ(cfg->Device.BackupNetworks[0].Name, "backup");
  auto aging = store.Get(tag::DataCenterAgingTestXMLConfig, {});
  ASSERT_TRUE(aging.ok()) << aging.error().Text();
  EXPECT_EQ(zel::AnyCast<config::AgingTestConfig>(*aging)->Device.LoopbackNet[0].Name, "enp3s0");

  Write(dir / "config/runtime.toml", "[ConfigPath]\n");
  SystemConfigStore empty(options);
  EXPECT_EQ(empty.Get(tag::DataCenterNetworkXMLConfig, {}).error().Text(),
            "GetNetworkConfig failed: not found NetworkConfigPath, NetworkConfigPath is empty");
  EXPECT_EQ(empty.Get(tag::DataCenterSystemConfigXMLPath, {}).error().Text(),
            "GetNodeXmlPath failed: not found AppConfigPath, AppConfigPath is empty");
}

TEST(AdaptersTest, ReadsPciBusFromSysfs) {
  const fs::path root = fs::temp_directory_path() / ("adapters_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "devices/pci0000:00/0000:04:00.0");
  fs::create_directories(root / "drivers/igc");
  fs::create_directory_symlink(root / "drivers/igc",
                               root / "devices/pci0000:00/0000:04:00.0/driver");
  fs::create_directories(root / "net/enp4s0");
  fs::create_directory_symlink(root / "devices/pci0000:00/0000:04:00.0",
                               root / "net/enp4s0/device");
  fs::create_directories(root / "net/lo");
  auto list = GetNetAdapterHardware((root / "net").string());
  ASSERT_TRUE(list.ok()) << list.error().Text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "enp4s0");
  EXPECT_EQ((*list)[0].Bus, 4);
  EXPECT_EQ((*list)[0].InterfaceDescription, "igc");
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::sysconfig
