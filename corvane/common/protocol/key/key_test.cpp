#include "corvane/common/protocol/key/key.h"

#include <gtest/gtest.h>

#include <set>

#include "zel/format.h"

namespace corvane::protocol::key {
namespace {

TEST(KeyStateTest, NamesAndUnknownValues) {
  const struct {
    int64_t code;
    const char* text;
  } cases[] = {
      {-1, "NoState"},
      {0, "Press"},
      {1, "Normal"},
      {102, "DeviceKeyOfDeviceSelected"},
      {205, "ScreenKeyOfScreenUnSelectedAndActive"},
      {405, "InputKeyOfInputOverloadedSignal"},
      {505, "SceneKeyOfHasSceneAndProgram"},
      {600, "FTBKeyOfFTBDisable"},
      {639, "PageKeyOfUp"},
      {706, "LCDInputPreset"},
      {806, "PtzControlRightState"},
      {912, "TimeCodeFPS2997"},
      {915, "TimeCodeReset"},
      {928, "CUENext"},
      // Gaps and values outside the table.
      {914, "State(914)"},
      {-2, "State(-2)"},
      {7, "State(7)"},
      {2, "State(2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(static_cast<State>(c.code)), c.text) << c.code;
  }
}

TEST(KeyStateTest, TableHasEveryStateOnce) {
  std::set<int64_t> codes;
  std::set<std::string_view> names;
  for (const auto& e : AllStates()) {
    codes.insert(static_cast<int64_t>(e.state));
    names.insert(e.name);
  }
  EXPECT_EQ(AllStates().size(), 103u);
  EXPECT_EQ(codes.size(), 103u);
  EXPECT_EQ(names.size(), 103u);
}

TEST(KeyStateTest, FormatVerbs) {
  EXPECT_EQ(zel::Format("%v", CUENext), "CUENext");
  EXPECT_EQ(zel::Format("%s", State::Press), "Press");
  EXPECT_EQ(zel::Format("%d", CUENext), "928");
  EXPECT_EQ(zel::Format("%v", static_cast<State>(7)), "State(7)");
  EXPECT_EQ(zel::Format("%v %d", Take, OpenExplorer), "5017 3");
}

TEST(KeyActionTest, CodesOfEachBlock) {
  const struct {
    Action action;
    int64_t code;
  } cases[] = {
      {InvalidAction, 0},       {ScreenPageUp, 1007}, {LayerPageUp, 2014},
      {InputPageUp, 3002},      {PresetDel, 4006},    {MediaChange, 5020},
      {PGMEdit, 5022},          {MVR, 5025},          {Num9, 6009},
      {PageFunc, 6015},         {PauseCue, 6105},     {TimeCodePutFPS, 6203},
      {SilkInputPreset, 6305},  {PowerOffTip, 7000},  {DeviceUnselect, 8002},
      {PtzSwitchPreset2, 9009},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int64_t>(c.action), c.code);
}

}  // namespace
}  // namespace corvane::protocol::key
