#include "zel/config_file.h"

#include <gtest/gtest.h>

namespace {

using zel::config::Document;

constexpr const char* kText = R"(# comment dropped
appender = []
sourcePlugins = ["b/x", "a/y", "b/x"]
soPlugins = ["libz.so"]

[objects]
[[objects.object]]
componentID = "go.p.b"
objectName = "b"
initParm = '{"port": 1}'
[[objects.object]]
componentID = "go.p.a"
objectName = "a"
initParm = ""

[[logger]]
name = "default"
level = 3
appenders = ["console", "file"]
zzz = true
aaa = "kept"
)";

TEST(ConfigFileTest, ReadsKeepsOrderAndEncodesStably) {
  auto doc = zel::config::ParseDocument(kText, "t.toml");
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_EQ(doc->sourcePlugins, (std::vector<std::string>{"b/x", "a/y", "b/x"}));
  ASSERT_EQ(doc->objects.size(), 2u);
  EXPECT_EQ(doc->objects[0].initParm, R"({"port": 1})");
  EXPECT_EQ(doc->objects[1].initParm, "");
  const std::string encoded = zel::config::EncodeDocument(*doc);
  EXPECT_EQ(encoded, R"(soPlugins = [
  "libz.so",
]
sourcePlugins = [
  "b/x",
  "a/y",
  "b/x",
]

[objects]

  [[objects.object]]
  componentID = "go.p.b"
  objectName = "b"
  initParm = '{"port": 1}'

  [[objects.object]]
  componentID = "go.p.a"
  objectName = "a"
  initParm = ""

[[logger]]
name = "default"
level = 3
appenders = ["console", "file"]
zzz = true
aaa = "kept"
)");
  auto again = zel::config::ParseDocument(encoded, "again.toml");
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(*again, *doc);
  EXPECT_EQ(zel::config::EncodeDocument(*again), encoded);
}

TEST(ConfigFileTest, QuotesAndCase) {
  EXPECT_EQ(zel::config::QuoteText("plain"), "\"plain\"");
  EXPECT_EQ(zel::config::QuoteText(R"({"a":1})"), R"('{"a":1}')");
  EXPECT_EQ(zel::config::QuoteText("it's \"x\"\n"), R"("it's \"x\"\n")");
  auto doc =
      zel::config::ParseDocument("SourcePlugins = [\"a\"]\n", "t.toml", {.foldKeyCase = true});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->sourcePlugins, std::vector<std::string>{"a"});
  auto exact = zel::config::ParseDocument("SourcePlugins = [\"a\"]\n", "t.toml");
  ASSERT_TRUE(exact.ok());
  EXPECT_TRUE(exact->sourcePlugins.empty());
  for (const char* bad : {"sourcePlugins = 1\n", "logger = [1]\n", "[objects]\nobject = 2\n"}) {
    EXPECT_FALSE(zel::config::ParseDocument(bad, "t.toml").ok()) << bad;
  }
}

}  // namespace
