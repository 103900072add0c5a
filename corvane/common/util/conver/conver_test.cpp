#include "corvane/common/util/conver/conver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::util::conver {
namespace {

TEST(Json, WritesTheSystemsConventions) {
  EXPECT_EQ(JSON(std::string("a<b>&\"\\\n\x01")), R"("a\u003cb\u003e\u0026\"\\\n\u0001")");
  EXPECT_EQ(JSON(std::string("bad\xff utf8 \xe2\x80\xa8")), R"("bad\ufffd utf8 \u2028")");
  EXPECT_EQ(JSON(std::string("中文")), "\"中文\"");
  EXPECT_EQ(JSON(zel::Bytes{1, 2, 3, 4}), R"("AQIDBA==")");
  EXPECT_EQ(JSON(std::map<std::string, int>{{"b", 2}, {"a", 1}}), R"({"a":1,"b":2})");
  EXPECT_EQ(JSON(std::unordered_map<int, bool>{{10, true}, {2, false}}),
            R"({"10":true,"2":false})");
  EXPECT_EQ(JSON(std::vector<std::optional<int>>{1, std::nullopt}), "[1,null]");
  struct Case {
    double v;
    const char* want;
  } floats[] = {
      {0.5, "0.5"},   {100, "100"},           {1e21, "1e+21"},  {1e20, "100000000000000000000"},
      {1e-7, "1e-7"}, {0.000001, "0.000001"}, {-2.25, "-2.25"}, {0, "0"}};
  for (const auto& c : floats) EXPECT_EQ(JSON(c.v), c.want) << c.v;
  EXPECT_EQ(JSON(std::nan("")), "convert json failed for v:NaN, err:json: unsupported value: NaN");
}

TEST(Convert2String, ChoosesTheTextForm) {
  EXPECT_EQ(Convert2String(nullptr), "nil");
  EXPECT_EQ(Convert2String(std::any()), "nil");
  EXPECT_EQ(Convert2String(std::vector<uint8_t>{'h', 'i'}), "hi");
  EXPECT_EQ(Convert2String("text"), "text");
  EXPECT_EQ(Convert2String(zel::Error("boom")), "boom");
  EXPECT_EQ(Convert2String(zel::Error()), "nil");
  EXPECT_EQ(Convert2String(5), "5");
  EXPECT_EQ(Convert2String(std::vector<std::string>{"a"}), "[\"a\"]");
  EXPECT_EQ(Convert2String(std::any(std::string("held"))), "held");
}

TEST(ConvertByte2String, DecodesGb18030) {
  const std::string gb = "\xd6\xd0\xce\xc4 ok \xa2\xe3";  // 中文 ok €
  EXPECT_EQ(ConvertByte2String(gb, "GB18030"), "中文 ok €");
  EXPECT_EQ(ConvertByte2String(gb, "UTF8"), gb);
  EXPECT_EQ(ConvertByte2String("\xd6", "GB18030"), "");  // cut in the middle of a character
}

TEST(CallPowershell, DecodesTrimsAndReportsFailures) {
  // Stand in for PowerShell with the shell.
  SetPowershellRunner([](const std::string& command) {
    return platform::service::RunCommand({"/bin/sh", "-c", command});
  });
  EXPECT_EQ(*CallPowershell("printf '  \\326\\320\\316\\304\\n\\n'"), "中文");
  auto failed = CallPowershell("echo 'Write-Error: no team' >&2; exit 1");
  EXPECT_EQ(failed.error().Text(), "exit status 1: \nWrite-Error: no team");
  SetPowershellRunner(nullptr);
  auto missing = CallPowershell("Get-NetSwitchTeam");
  if (!missing.ok()) {
    EXPECT_EQ(missing.error().Text().rfind("exec: \"powershell.exe\"", 0), 0u)
        << missing.error().Text();
  }
}

}  // namespace
}  // namespace corvane::util::conver
