#include "corvane/plugin/datacenter/api/tag/tag.h"

#include <gtest/gtest.h>

namespace corvane::datacenter::api::tag {
namespace {

TEST(DataTagTest, NamesOfEveryRangeAndNumbersOutside) {
  const struct {
    DataTag tag;
    const char* text;
  } cases[] = {
      {MemData, "MemData"},
      {DataCenterMemDataDeviceInfo, "DataCenterMemDataDeviceInfo"},
      {DataCenterUpgradeFlag, "DataCenterUpgradeFlag"},
      {5011, "DataTag(5011)"},
      {4999, "DataTag(4999)"},
      {UserData, "UserData"},
      {DataCenterLight, "DataCenterLight"},
      {DataCenterBarCalibrationParams, "DataCenterBarCalibrationParams"},
      {10028, "DataTag(10028)"},
      {SystemConfig, "SystemConfig"},
      {DataCenterSystemConfigRuntimeConfig, "DataCenterSystemConfigRuntimeConfig"},
      {DataCenterAgingTestXMLConfig, "DataCenterAgingTestXMLConfig"},
      {20012, "DataTag(20012)"},
      {Boundary, "DataTag(30000)"},
      {0, "DataTag(0)"},
      {0xFFFFFFFF, "DataTag(4294967295)"},
  };
  for (const auto& c : cases) EXPECT_EQ(String(c.tag), c.text) << c.tag;
}

TEST(DataTagTest, NamedTagFormatsAsName) {
  EXPECT_EQ(zel::Format("invalid dataTag : %v", Named(Boundary)),
            "invalid dataTag : DataTag(30000)");
  EXPECT_EQ(zel::Format("%s", Named(DataCenterLight)), "DataCenterLight");
  EXPECT_EQ(zel::Format("%d", Named(DataCenterLight)), "10012");
}

}  // namespace
}  // namespace corvane::datacenter::api::tag
