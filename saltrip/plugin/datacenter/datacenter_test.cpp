#include "saltrip/plugin/datacenter/datacenter.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace saltrip::datacenter {
namespace {

namespace fs = std::filesystem;

TEST(SaltripDataCenterTest, EveryTagAnswersTheConfigKeysInAnyCaseAndAFixedFileIsReadAgain) {
  char tmpl[] = "/tmp/saltrip_dc_XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "runtime.toml";
  std::ofstream(file) << "[server]\ntimer = 3\nCorvane = \"127.0.0.1:1/ws\"\n[Services\n";
  DataCenter dc(file.string());
  auto bad = dc.GetData(api::DataCenterSystemConfigRuntimeConfig);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text().rfind("\n\n Decode toml failed: ", 0), 0u) << bad.error().Text();
  EXPECT_TRUE(bad.error().Text().ends_with("\n\n"));

  std::ofstream(file) << "[server]\ntimer = 3\nCORVANE = \"127.0.0.1:1/ws\"\nNoSuchKey = 1\n"
                         "[services]\nregistrykey = \"K\"\n[[services.Service]]\nindex = 2\nname = \"Corvane\"\n"
                         "exclusiveprocess = [3, 4]\n";
  for (api::DataTag tag : {api::DataCenterSystemConfigRuntimeConfig, api::SystemConfig, api::DataTag{77}}) {
    auto got = dc.GetData(tag);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    const auto* rt = zel::AnyCast<config::RunTimeConfig>(*got);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->Server.Timer, 3);
    EXPECT_EQ(rt->Server.Corvane, "127.0.0.1:1/ws");
    EXPECT_EQ(rt->Services.RegistryKey, "K");
    ASSERT_EQ(rt->Services.Service.size(), 1u);
    EXPECT_EQ(rt->Services.Service[0].Name, "Corvane");
    EXPECT_EQ(std::vector<int64_t>(rt->Services.Service[0].ExclusiveProcess.begin(),
                                   rt->Services.Service[0].ExclusiveProcess.end()),
              (std::vector<int64_t>{3, 4}));
  }
  // Kept once read.
  fs::remove(file);
  EXPECT_TRUE(dc.GetData(1).ok());
  EXPECT_EQ(api::DataTagString(1), "DataCenterSystemConfigRuntimeConfig");
  EXPECT_EQ(api::DataTagString(9), "DataTag(9)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace saltrip::datacenter
