#include "mirelk/plugin/datacenter/datacenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mirelk::datacenter {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const char* kRuntime = R"(KeyTrace = false
[ConfigPath]
ScreenConfigPath = "screen.xml"
DisableKeyConfigPath = "disablekey.xml"

[[ShortCutKey]]
Name = "a"
AppIndex = 3
Desc = "d"
Codes = [49, 162]

[WindowTitle]
Titles = ["A", "Digitizer Calibration Tool"]
Special = ["A"]

[Server]
Corvane = "127.0.0.1:19998/tessil/v1/corvane/ws"
)";

const char* kDisableKeys = R"(<Corvane version="1.0.0"><Device>
  <DisableKeys><DisableKey Name="AltF4"><Key>alt</Key><Key>F4</Key></DisableKey></DisableKeys>
  <Keys>
    <Key Name="Alt"><SubKey Name="LMENU" VKCode="164"/><SubKey Name="RMENU" VKCode="165"/></Key>
    <Key Name="F4"><SubKey Name="F4" VKCode="115"/></Key>
  </Keys>
</Device></Corvane>)";

const char* kScreen = R"(<Corvane version="1.0.0"><Device><Screens>
  <Screen Type="0" Index="0" ScreenId="1"><Layout X="0" Y="0" Width="3840" Height="1080"/>
    <MVR><Resolution x="1920" y="0" w="1920" h="1080"/></MVR></Screen>
</Screens></Device></Corvane>)";

class DataCenterTest : public ::testing::Test {
 protected:
  DataCenterTest() {
    char tmpl[] = "/tmp/mirelkdc.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~DataCenterTest() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string Read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_, old_;
};

TEST_F(DataCenterTest, RecordsByTagReadOnceAndAgainAfterAFailure) {
  fs::create_directory("config");
  DataCenter dc;
  // Missing runtime.toml: every tag fails with the decode error.
  for (api::DataTag tag : {1u, 2u, 3u}) {
    auto r = dc.GetData(tag);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().Text(), HasSubstr("\n\n Decode toml failed: open ./config/runtime.toml"));
  }
  for (api::DataTag tag : {0u, 4u}) EXPECT_EQ(dc.GetData(tag).error().Text(), "invalid dataTag");

  Write("config/runtime.toml", kRuntime);
  auto rt = dc.GetData(api::DataCenterSystemConfigRuntimeConfig);
  ASSERT_TRUE(rt.ok()) << rt.error().Text();
  const auto* cfg = zel::AnyCast<config::RunTimeConfig>(*rt);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->Server.Corvane, "127.0.0.1:19998/tessil/v1/corvane/ws");
  ASSERT_EQ(cfg->ShortCutKey.size(), 1u);
  EXPECT_EQ(cfg->ShortCutKey[0].AppIndex, 3);
  EXPECT_EQ(std::vector<int64_t>(cfg->ShortCutKey[0].Codes.begin(), cfg->ShortCutKey[0].Codes.end()),
            (std::vector<int64_t>{49, 162}));
  EXPECT_EQ(cfg->WindowTitle.Special.size(), 1u);

  // The XML files: a failure names the step and is not kept.
  auto dk = dc.GetData(api::DataCenterKeyDisableKeyXMLConfig);
  ASSERT_FALSE(dk.ok());
  EXPECT_EQ(dk.error().Text(), "ReadFile2Bytes Open file = open disablekey.xml: No such file or directory");
  Write("disablekey.xml", "<Other/>");
  EXPECT_EQ(dc.GetData(2).error().Text(),
            "ParseXMLFile Unmarshal data = expected element type <Corvane> but have <Other>");
  Write("disablekey.xml", kDisableKeys);
  dk = dc.GetData(2);
  ASSERT_TRUE(dk.ok()) << dk.error().Text();
  const auto* keys = zel::AnyCast<config::DisableKeyConfig>(*dk);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->Device.DisableKeys.size(), 1u);
  EXPECT_EQ(keys->Device.DisableKeys[0].Name, "AltF4");
  EXPECT_EQ(std::vector<std::string>(keys->Device.DisableKeys[0].Keys.begin(), keys->Device.DisableKeys[0].Keys.end()),
            (std::vector<std::string>{"alt", "F4"}));
  ASSERT_EQ(keys->Device.Keys.size(), 2u);
  ASSERT_EQ(keys->Device.Keys[0].SubKeys.size(), 2u);
  EXPECT_EQ(keys->Device.Keys[0].SubKeys[1].VKCode, 165);

  Write("screen.xml", kScreen);
  auto sc = dc.GetData(3);
  ASSERT_TRUE(sc.ok()) << sc.error().Text();
  const auto* screen = zel::AnyCast<config::ScreenConfig>(*sc);
  ASSERT_EQ(screen->Device.Screens.size(), 1u);
  EXPECT_EQ(screen->Device.Screens[0].MVR.Resolution.X, 1920);

  // Kept: a changed file is not read again while the process runs.
  Write("config/runtime.toml", "broken = [");
  Write("screen.xml", "<x/>");
  EXPECT_TRUE(dc.GetData(1).ok());
  EXPECT_TRUE(dc.GetData(3).ok());
  EXPECT_EQ(dc.DeleteData(1), zel::Error());
}

TEST_F(DataCenterTest, TheRuntimeSetterReplacesTheFileWholeAndKeepsItsMode) {
  fs::create_directory("config");
  DataCenter dc;
  EXPECT_EQ(dc.SetData(1, std::string("x")).error().Text(), "SetRuntimeConfig type not match");
  config::RunTimeConfig cfg;
  cfg.Server.Corvane = "h:1/p";
  // The file must exist.
  EXPECT_THAT(dc.SetData(1, cfg).error().Text(), HasSubstr("open ./config/runtime.toml"));
  EXPECT_FALSE(fs::exists("config/runtime.toml"));

  Write("config/runtime.toml", kRuntime);
  ::chmod("config/runtime.toml", 0640);
  ASSERT_TRUE(dc.SetData(1, cfg).ok());
  EXPECT_THAT(Read("config/runtime.toml"), HasSubstr("[Server]\n  Corvane = \"h:1/p\"\n"));
  EXPECT_FALSE(fs::exists("config/runtime.toml.tmp"));
  struct stat st {};
  ::stat("config/runtime.toml", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const auto* kept = zel::AnyCast<config::RunTimeConfig>(*dc.GetData(1));
  EXPECT_EQ(kept->Server.Corvane, "h:1/p");
  // What was written reads back as the same record.
  auto back = config::DecodeRunTimeConfig(Read("config/runtime.toml"));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->Server, cfg.Server);
  // A tag without a setter answers nothing.
  auto none = dc.SetData(3, cfg);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(DataCenterMessagesTest, EventsAndOtherTypesAreNotDefined) {
  DataCenter dc;
  auto ev = zel::AllocMessage(zel::kMessageTypeEvent, 5, zel::Any(), "x");
  EXPECT_EQ(dc.HandleMessage(*ev).error().Text(), "message type is not defined");
  auto cmd = zel::AllocMessage(zel::kMessageTypeCommand, 5, zel::Any(), "x");
  EXPECT_EQ(dc.HandleMessage(*cmd).error().Text(), "commandMessage code is not defined");
}

}  // namespace
}  // namespace mirelk::datacenter
