#include "config.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigTest, ReadsTheSampleFile) {
  auto config = zel::internal::ParseConfigFile(ZELTEST_SAMPLE_CONFIG);
  ASSERT_TRUE(config.ok()) << config.error().Text();
  ASSERT_EQ(config->objects.size(), 2u);
  EXPECT_EQ(config->objects[0].objectName, "alpha.echo");
  EXPECT_EQ(config->objects[0].initParm, R"({"port": 19999})");
  EXPECT_EQ(config->objects[1].componentID, "go.zeltest.beta.client");
  EXPECT_EQ(config->sourcePlugins.size(), 2u);
  ASSERT_EQ(config->appenders.size(), 2u);
  EXPECT_EQ(config->appenders[1].maxSize, 10485760);
  ASSERT_EQ(config->loggers.size(), 2u);
  EXPECT_EQ(config->loggers[1].objectName, "beta.client");
  EXPECT_EQ(config->loggers[1].appenders, std::vector<std::string>{"file"});
}

TEST(ConfigTest, DefaultsAndKinds) {
  auto config = zel::internal::ParseConfigText(
      "[objects]\n[[objects.object]]\ncomponentID = \"go.a\"\nobjectName = \"a\"\n"
      "[[logger]]\nname = \"x\"\nlevel = 3\n",
      "t.toml");
  ASSERT_TRUE(config.ok()) << config.error().Text();
  EXPECT_EQ(config->objects[0].initParm, "{}");
  EXPECT_EQ(config->loggers[0].level, "3");

  for (const char* bad : {"objects = 1\n", "[objects]\nobject = 1\n",
                          "[objects]\n[[objects.object]]\ncomponentID = 1\nobjectName = \"a\"\n",
                          "[[appender]]\nname = \"f\"\nmaxSize = \"big\"\n", "a = \n"}) {
    EXPECT_FALSE(zel::internal::ParseConfigText(bad, "t.toml").ok()) << bad;
  }
}

}  // namespace
