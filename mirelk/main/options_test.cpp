#include "mirelk/main/options.h"

#include <gtest/gtest.h>

namespace mirelk::main {
namespace {

TEST(MirelkOptionsTest, DefaultsFormsAndUsage) {
  auto d = ParseOptions({});
  EXPECT_EQ(d.options.zelConfig, "./config/zel.toml");
  EXPECT_EQ(d.options.port, 9000);
  auto o = ParseOptions({"-port=9443", "-zelConfig", "z.toml"});
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.options.port, 9443);
  EXPECT_EQ(o.options.zelConfig, "z.toml");
  EXPECT_EQ(ParseOptions({"-httpsPort=1"}).error, "flag provided but not defined: -httpsPort");
  EXPECT_EQ(Usage("mirelk"),
            "Usage of mirelk:\n"
            "  -port int\n    \thttp server port: -port=9000 (default 9000)\n"
            "  -zelConfig string\n    \tzel config (default \"./config/zel.toml\")\n");
}

}  // namespace
}  // namespace mirelk::main
