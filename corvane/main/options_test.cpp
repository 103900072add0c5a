#include "corvane/main/options.h"

#include <gtest/gtest.h>

namespace corvane::main {
namespace {

TEST(OptionsTest, FormsDefaultsAndStop) {
  auto d = ParseOptions({});
  EXPECT_EQ(d.options.zelConfig, "./config/zel.toml");
  EXPECT_EQ(d.options.port, 19999);
  EXPECT_EQ(d.options.httpsPort, 19998);
  EXPECT_EQ(d.options.staticDir, "./web");
  EXPECT_EQ(d.options.staticUrl, "/web");

  auto o = ParseOptions(
      {"-port=1", "--httpsPort", "0x10", "-static", "s", "-staticurl=/u", "-zelConfig=z.toml"});
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.options.port, 1);
  EXPECT_EQ(o.options.httpsPort, 16);
  EXPECT_EQ(o.options.staticDir, "s");
  EXPECT_EQ(o.options.staticUrl, "/u");
  EXPECT_EQ(o.options.zelConfig, "z.toml");

  // A word that is not an option ends parsing: later options are not applied.
  auto r = ParseOptions({"restart", "-port=5"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.options.port, 19999);
  EXPECT_EQ(ParseOptions({"--", "-port=5"}).options.port, 19999);
}

TEST(OptionsTest, Errors) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-port=abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-nope=1"}, "flag provided but not defined: -nope"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOptions(c.args).error, c.error);
  EXPECT_TRUE(ParseOptions({"-h"}).help);
  EXPECT_TRUE(ParseOptions({"--help"}).help);
}

TEST(OptionsTest, UsageListsEveryOption) {
  EXPECT_EQ(Usage("corvane"),
            "Usage of corvane:\n"
            "  -httpsPort int\n    \thttps server port: -port=19998 (default 19998)\n"
            "  -port int\n    \thttps server port: -port=19999 (default 19999)\n"
            "  -static string\n    \tfile server: -static=./static (default \"./web\")\n"
            "  -staticurl string\n    \tfile server: -staticurl=/static (default \"/web\")\n"
            "  -zelConfig string\n    \tzel config (default \"./config/zel.toml\")\n");
}

}  // namespace
}  // namespace corvane::main
