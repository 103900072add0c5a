#include <gtest/gtest.h>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/media.h"
#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocol::model {
namespace {

using zel::json::Marshal;
using zel::json::Unmarshal;

TEST(SmartScreenTest, PicturesAndLayout) {
  EXPECT_EQ(Marshal(StaticPicture{1, 2, "", "/abs/x.png"}), R"({"id":1,"order":2})");
  EXPECT_EQ(Marshal(StaticPicture{1, 2, "static/a.png", "/abs/x.png"}),
            R"({"id":1,"order":2,"path":"static/a.png"})");
  StaticPictureDisplayInfo info{3, {Enable, 5, 1}, zel::List<StaticPicture>::Empty()};
  EXPECT_EQ(Marshal(info),
            R"({"startId":3,"pollingSetting":{"enable":1,"switchingSpeed":5,"switchingEffect":1},)"
            R"("pictureList":[]})");
  EXPECT_EQ(Marshal(LayerParam{OpenScreenLayout, {0, 0, 1920, 1080}}),
            R"({"enable":1,"layout":{"x":0,"y":0,"w":1920,"h":1080}})");
  EXPECT_EQ(Marshal(Source{HDMISourceID, 1, 0}), R"({"sourceId":2,"status":1,"selected":0})");
}

TEST(SmartScreenTest, TimeCodeInfoIsFlat) {
  TimeCodeInfo t;
  t.SelectedSource = TimeCodeSourceGEN;
  t.State = 1;
  t.FPS = TimeCodeFPS2997;
  t.Output = 1;
  t.CaptureTime = "c";
  t.TimeCodeStartEndTime = {"00:00:00:00", "01:00:00:00"};
  t.TimeCodeMemoryAttribute = {"ub", 1, 0};
  t.TimeCodeTime = {"00:00:01:02", 1};
  EXPECT_EQ(Marshal(t),
            R"({"selectedSource":3,"state":1,"fps":2,"captureTime":"c",)"
            R"("startTime":"00:00:00:00","endTime":"01:00:00:00","userBit":"ub",)"
            R"("isFrameDisplay":1,"isKeepOutput":0,"time":"00:00:01:02","sourceStatus":1})");
  TimeCodeInfo back;
  back.Output = 1;
  ASSERT_FALSE(Unmarshal(Marshal(t), back));
  EXPECT_EQ(back, t);
}

TEST(MediaServerTest, ListsEmbedPaging) {
  MediaServerDetail d;
  d.MediaBase = {1, "srv", 1, "10.0.0.9", 9000, 0, "2.1"};
  d.HostName = "host";
  d.Programs = {MediaProgram{7, "intro", "u", 0, 0}};
  MediaServerList list{{1, 1, 1, 1}, {d}};
  EXPECT_EQ(Marshal(list),
            R"({"count":1,"page":1,"totalCount":1,"totalPage":1,"list":[{"serverId":1,)"
            R"("name":"srv","state":1,"ip":"10.0.0.9","port":9000,"type":0,"version":"2.1",)"
            R"("hostName":"host","programs":[{"programId":7,"programName":"intro","iconUrl":"u",)"
            R"("programIndex":0,"isEmpty":0}]}]})");
  MediaServerQuery q;
  ASSERT_FALSE(Unmarshal(R"({"name":"srv","limit":10,"page":2})", q));
  EXPECT_EQ(q.MediaBase.Name, "srv");
  EXPECT_EQ(q.Limit, 10);
  EXPECT_EQ(Marshal(MediaProgramBind{7, 1, 30, "intro"}),
            R"({"programId":7,"serverId":1,"key":30,"programName":"intro"})");
}

TEST(MediaServerTest, FrameRecordsInMemory) {
  TLVFrame f{{FrameDelimiter, 0, Version, 2, 4}, {Content{129, 2, zel::Bytes{0xFF, 0x00}}}};
  EXPECT_EQ(Marshal(f.Data[0]), R"({"Tag":129,"Length":2,"Value":"/wA="})");
  EXPECT_EQ(zel::Format("%v", f.Head), "{1439454668 0 257 2 4}");
  QuorinResponse r{{"10.0.0.9", 5000}, f};
  EXPECT_EQ(r.Data, f);
}

TEST(KvmTest, PresetIsFlat) {
  KVMPreset p;
  p.ID = 1;
  p.Active = 1;
  p.KVMPresetInfo.Name = "desk";
  p.KVMPresetInfo.MediaScreens = {KVMScreen{2, 1, 0, 1920, 1080}};
  EXPECT_EQ(Marshal(p),
            R"({"id":1,"active":1,"poolIndex":0,"name":"desk","source":0,"mainScreenIndex":0,)"
            R"("mediaScreens":[{"id":2,"presetID":1,"screenIndex":0,"screenWidth":1920,)"
            R"("screenHeight":1080}]})");
  KVMPresetQuery q;
  ASSERT_FALSE(Unmarshal(R"({"ids":[1,2],"active":0})", q));
  EXPECT_EQ(q.IDs, (zel::List<int64_t>{1, 2}));
  EXPECT_EQ(Marshal(ActiveKVMPresetDto{1, 0}), R"({"id":1,"active":0})");
  EXPECT_EQ(Marshal(MousePoint{-3, 4}), R"({"x":-3,"y":4})");
}

TEST(KvmTest, ReportsAreJsonToo) {
  KeyboardControl k{0x02, 0, {4, 5, 0, 0, 0, 0}};
  EXPECT_EQ(Marshal(k), R"({"modifier_keys":2,"reserved":0,"keys":[4,5,0,0,0,0]})");
  KeyboardControl back;
  ASSERT_FALSE(Unmarshal(R"({"modifier_keys":1,"keys":[30,31]})", back));
  EXPECT_EQ(back, (KeyboardControl{1, 0, {30, 31, 0, 0, 0, 0}}));
  EXPECT_EQ(Marshal(KVMMouseControl{1, 100, 200, 255}),
            R"({"keyState":1,"x":100,"y":200,"wheel":255})");
}

TEST(CameraTest, DetailIsFlatInOrder) {
  PtzSignalDetail d;
  d.PtzSignalThumb.Status = 1;
  PtzSignal& s = d.PtzSignalThumb.PtzSignalInfo.PtzSignal;
  s.Account = "admin";
  s.Password = "pw";
  s.PtzSignalBase = {"cam", "10.0.0.5", 80, 3};
  d.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID = 9;
  PtzPreset preset{{{9}, 1, "wide"}, {"tok1"}};
  d.Presets = {preset};
  d.FuncSupport.ZoomSupport = Support;
  EXPECT_EQ(Marshal(d),
            R"({"status":1,"account":"admin","password":"pw","name":"cam","ip":"10.0.0.5",)"
            R"("port":80,"speed":3,"signalId":9,"presets":[{"signalId":9,"order":1,"name":"wide",)"
            R"("presetToken":"tok1"}],"funcSupport":{"azimuthSupport":0,"apertureSupport":0,)"
            R"("zoomSupport":1,"focusSupport":0,"speedSupport":0,"onvifSupport":0}})");
  PtzSignalDetail back;
  ASSERT_FALSE(Unmarshal(Marshal(d), back));
  EXPECT_EQ(back, d);
}

TEST(CameraTest, QueriesAndCommands) {
  PtzSignalQuery q;
  ASSERT_FALSE(Unmarshal(R"({"name":"cam","signalId":2,"limit":20,"page":1})", q));
  EXPECT_EQ(q.PtzSignalThumb.PtzSignalInfo.PtzSignal.PtzSignalBase.Name, "cam");
  EXPECT_EQ(q.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID, 2);
  EXPECT_EQ(q.Limit, 20);
  EXPECT_EQ(Marshal(PtzSignalControl{{4}, 5, DirectionLeftUp}),
            R"({"signalId":4,"speed":5,"command":11})");
  EXPECT_EQ(Marshal(PtzPresetApply{{4}, 2}), R"({"signalId":4,"order":2})");
  EXPECT_EQ(Marshal(PtzSignalThumbList{}),
            R"({"count":0,"page":0,"totalCount":0,"totalPage":0,"list":null})");
}

}  // namespace
}  // namespace corvane::protocol::model
