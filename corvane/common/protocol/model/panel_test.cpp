#include "corvane/common/protocol/model/panel.h"

#include <gtest/gtest.h>

#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocol::model {
namespace {

using zel::json::Marshal;
using zel::json::Unmarshal;

TEST(PanelObjectsTest, DataChangeFromClient) {
  TrellumDataChange c;
  ASSERT_FALSE(Unmarshal(R"({"sn":"A1","mode":"m","screens":[{"id":1,"type":2,"key":10,)"
                         R"("selected":1,"actived":0,"name":"S","icon":"","lockedPgm":1}],)"
                         R"("inputs":[{"id":3,"type":8,"slotId":1,"signal":1}],)"
                         R"("funcs":[{"funcId":5017,"funcName":"Take","state":1}],"layers":[]})",
                         c));
  ASSERT_EQ(c.Screens.size(), 1u);
  EXPECT_EQ(c.Screens[0].LockedPgm, 1);
  EXPECT_EQ(c.Inputs[0].InputType, InputTypeCropSource);
  EXPECT_EQ(c.Funcs[0].FuncID, key::Take);
  // Members not sent stay unfilled lists; an empty array gives an empty one.
  EXPECT_TRUE(c.Cues.empty());
  EXPECT_TRUE(c.Cues.IsNull());
  EXPECT_TRUE(c.Layers.empty());
  EXPECT_FALSE(c.Layers.IsNull());
  EXPECT_EQ(Marshal(c).substr(0, 40), R"({"sn":"A1","mode":"m","screens":[{"id":1)");
  EXPECT_NE(Marshal(c).find(R"("layers":[],"inputs")"), std::string::npos);
  EXPECT_NE(Marshal(c).find(R"("cues":null)"), std::string::npos);
}

TEST(PanelObjectsTest, KeyDisplayAndCommands) {
  KeyDisplayInfo k{key::ScreenKeyOfScreenSelected, 12, "PGM<1>", "i.png"};
  EXPECT_EQ(Marshal(k), R"({"state":202,"key":12,"text":"PGM\u003c1\u003e","icon":"i.png"})");
  EXPECT_EQ(zel::Format("%+v", k),
            "{State:ScreenKeyOfScreenSelected Key:12 Text:PGM<1> Icon:i.png}");

  TrellumCommand cmd{7, key::PresetSwitch, {PayloadItem{1, ObjectTypePreset, "p"}}};
  EXPECT_EQ(Marshal(cmd), R"({"key":7,"command":4001,"payload":[{"id":1,"type":4,"text":"p"}]})");
  EXPECT_EQ(Marshal(TrellumCommand{}), R"({"key":0,"command":0,"payload":null})");

  EXPECT_EQ(Marshal(MVRState{key::MvrKeyOfEnable}), R"({"MVRState":613})");
  EXPECT_EQ(Marshal(MediaState{key::MediaKeyOfLink}), R"({"mediaState":615})");
  EXPECT_EQ(Marshal(MediaKeyState{1}), R"({"state":1})");
  EXPECT_EQ(zel::Format("%+v", MVRState{key::MvrKeyOfEnable}), "{MVRState:MvrKeyOfEnable}");
}

TEST(PanelObjectsTest, KeyBindingRoundTrip) {
  KeyBinding b{1, 20, "SN", 3, 4, 5, ObjectTypeInput, "c", 2, "ic", key::InputKeyOfNoInterface, 1};
  const std::string json = Marshal(b);
  EXPECT_EQ(json, R"({"id":1,"key":20,"sn":"SN","objectId":3,"relationId":4,"relationType":5,)"
                  R"("objectType":3,"content":"c","pageIndex":2,"icon":"ic","state":400,)"
                  R"("deviceRegionState":1})");
  KeyBinding back;
  ASSERT_FALSE(Unmarshal(json, back));
  EXPECT_EQ(back, b);
  // A state outside the table is carried as it is.
  ASSERT_FALSE(Unmarshal(R"({"state":7})", back));
  EXPECT_EQ(static_cast<int64_t>(back.State), 7);
}

TEST(PanelInputsTest, EventsBarsAndMidi) {
  KeyEvent e;
  ASSERT_FALSE(Unmarshal(R"({"key":5,"type":4})", e));
  EXPECT_EQ(e, (KeyEvent{5, DoubleClick}));
  EXPECT_EQ(Marshal(TestKey{{1, 2}, {}}), R"({"pressKey":[1,2],"upKey":null})");
  EXPECT_EQ(Marshal(CapStateReport{CapOpen}), R"({"state":1})");
  EXPECT_EQ(Marshal(BarPosition{"fader-1", 512}), R"({"unique":"fader-1","value":512})");
  EXPECT_EQ(Marshal(TBarReportData{2, 100}), R"({"direction":2,"percent":100})");
  EXPECT_EQ(Marshal(BarCalibrationInfo{1, ToleranceCalibration, 20}),
            R"({"id":1,"signal":3,"tolerance":20})");
  EXPECT_EQ(Marshal(ReqTake{1, 0}), R"({"direction":1,"effectSelect":0})");
  EXPECT_EQ(Marshal(ReqCut{-1}), R"({"direction":-1})");

  Attributes a;
  ASSERT_FALSE(Unmarshal(R"({"attributes":[{"unique":"k1","type":1}]})", a));
  ASSERT_EQ(a.List.size(), 1u);
  EXPECT_EQ(a.List[0].Type, MIDIBindKnob);
  EXPECT_EQ(Marshal(a), R"({"attributes":[{"unique":"k1","type":1}]})");
  // A float32 value is written in its shortest form.
  EXPECT_EQ(Marshal(MIDIReportData{"f", 0.1f, 2, 64}),
            R"({"unique":"f","value":0.1,"type":2,"frameValue":64})");
}

TEST(LightsTest, JsonAndEmbedding) {
  Light l{static_cast<int64_t>(MidiFaderLights),
          LightModeBreathe,
          2,
          LightOnOffOpen,
          TheLightStartsFromTheTop,
          80,
          {255, 0, 16}};
  EXPECT_EQ(Marshal(l),
            R"({"lightType":5,"mode":1,"index":2,"onOff":1,"position":2,"brightness":80,)"
            R"("color":{"R":255,"G":0,"B":16}})");
  // The embedded light keeps its own keys; the internal fields go under
  // their field names.
  LightXMLInfo x{l, 9, 100, 200, 0.5f};
  EXPECT_EQ(Marshal(x),
            R"({"lightType":5,"mode":1,"index":2,"onOff":1,"position":2,"brightness":80,)"
            R"("color":{"R":255,"G":0,"B":16},"McuValue":9,"OnHoldTime":100,"OffHoldTime":200,)"
            R"("Coefficient":0.5})");
  MIDIBinding m{{"k", 1}, 3, {1, 0, 50, 1, 2, 3, 0, 0}};
  EXPECT_EQ(zel::Format("%+v", m),
            "{Attribute:{Unique:k Type:1} LightIndex:3 LightMcu:{Index:1 Mode:0 Brightness:50 "
            "R:1 G:2 B:3 OnHoldTime:0 OffHoldTime:0}}");
}

TEST(LightsTest, SafeMapLocks) {
  FaBarTakeOverInfoSafeMap m;
  m.Lock();
  m.FaBarTakeOverInfoMap[1] = {10, 20, true};
  m.Unlock();
  EXPECT_TRUE(m.FaBarTakeOverInfoMap.at(1).BarIsTakeOverBySw);
}

}  // namespace
}  // namespace corvane::protocol::model
