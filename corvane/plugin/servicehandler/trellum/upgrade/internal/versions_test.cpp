#include "corvane/plugin/servicehandler/trellum/upgrade/internal/versions.h"

#include <gtest/gtest.h>

#include "zel/json.h"

namespace corvane::servicehandler::trellum::upgrade::internal {
namespace {

VersionList Parse(std::string_view json) {
  auto list = ParseVersionList(json);
  EXPECT_TRUE(list.ok()) << list.error().Text();
  return *list;
}

TEST(DetectChangesTest, ComparesTheFourNamesAsText) {
  const VersionList current =
      Parse(R"([{"name":"FPGA","version":"1"},{"name":"Main_Mcu","version":"2"},)"
            R"({"name":"Midi_Mcu","version":"3"},{"name":"TimeCode_Mcu","version":"4"}])");
  struct Case {
    const char* name;
    const char* next;
    ChangeFlags want;
  };
  const Case cases[] = {
      {"all equal",
       R"([{"name":"FPGA","version":"1"},{"name":"Main_Mcu","version":"2"},)"
       R"({"name":"Midi_Mcu","version":"3"},{"name":"TimeCode_Mcu","version":"4"}])",
       {}},
      {"only MIDI named and new", R"([{"name":"Midi_Mcu","version":"9"}])", {.MidiMcu = true}},
      {"later duplicate decides",
       R"([{"name":"FPGA","version":"7"},{"name":"FPGA","version":"1"}])",
       {}},
      {"later duplicate changes",
       R"([{"name":"FPGA","version":"1"},{"name":"FPGA","version":"7"}])",
       {.FPGA = true}},
      {"other case is ignored", R"([{"name":"fpga","version":"7"}])", {}},
      {"versions are not interpreted",
       R"([{"name":"Main_Mcu","version":"2.0"}])",
       {.MainMcu = true}},
      {"unknown names ignored", R"([{"name":"Other","version":"x"}])", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectChanges(current, Parse(c.next)), c.want) << c.name;
  }
}

TEST(DetectChangesTest, MissingCurrentEntryComparesWithEmptyText) {
  EXPECT_EQ(DetectChanges({}, Parse(R"([{"name":"TimeCode_Mcu","version":"1"}])")),
            ChangeFlags{.TimeCodeMcu = true});
  EXPECT_EQ(DetectChanges({}, Parse(R"([{"name":"TimeCode_Mcu"}])")), ChangeFlags{});
}

TEST(HardwareEntriesTest, KeepsTheFourNamesInOrderWithDuplicates) {
  const VersionList kept =
      HardwareEntries(Parse(R"([{"name":"FPGA","version":"1"},{"name":"App","version":"x"},)"
                            R"({"name":"FPGA","version":"2"},{"name":"Midi_Mcu","version":"3"}])"));
  EXPECT_EQ(zel::json::Marshal(kept),
            R"([{"name":"FPGA","version":"1"},{"name":"FPGA","version":"2"},)"
            R"({"name":"Midi_Mcu","version":"3"}])");
}

TEST(ParseVersionTest, TakesTheLastQuotedFieldUpToItsFirstSpace) {
  struct Case {
    std::string text;
    std::string want;
    bool valid;
  };
  const Case cases[] = {
      {"\"V1.2.3 build 5\"", "V1.2.3", true},
      {"  \"V2.0.1 rc\"\n", "V2.0.1", true},
      {"V3.1", "V3.1", true},
      {"name \"V4\"", "V4", true},
      {"\"\"\"\"", "", false},
      {"   \t ", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool valid = !c.valid;
    EXPECT_EQ(ParseVersion(c.text, &valid), c.want) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::upgrade::internal
