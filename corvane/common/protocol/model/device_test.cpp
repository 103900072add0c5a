#include "corvane/common/protocol/model/device.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/model/messages.h"
#include "zel/json.h"

namespace corvane::protocol::model {
namespace {

using zel::json::Marshal;
using zel::json::Unmarshal;

Device TwoProtocolDevice() {
  Device d;
  d.ModelID = 7;
  d.ModelName = "X<1>";
  d.SN = "SN01";
  d.DeviceName = "hall & stage";
  d.IP = "192.168.0.10";
  d.Protocols = {{8080, "http", "HTTP", "1.1", "v1", 0}, {8443, "https", "HTTPS", "1.1", "v1", 0}};
  d.Online = Online;
  d.ProjectInfo = {"p1", "show", 1700000000};
  d.ConnectionLimit = {4, 1};
  d.LastUpdate = 1234;
  return d;
}

TEST(DeviceTest, JsonKeysAndLeftOutMembers) {
  Device d = TwoProtocolDevice();
  EXPECT_EQ(Marshal(d),
            R"({"modelId":7,"modelName":"X\u003c1\u003e","SN":"SN01",)"
            R"("deviceName":"hall \u0026 stage","ip":"192.168.0.10","protocols":[)"
            R"({"port":8080,"linkType":"http","protocolType":"HTTP","protocolVersion":"1.1",)"
            R"("apiVersion":"v1","frameSize":0},)"
            R"({"port":8443,"linkType":"https","protocolType":"HTTPS","protocolVersion":"1.1",)"
            R"("apiVersion":"v1","frameSize":0}],)"
            R"("encryption":{"encryMode":0,"encryParameters":""},"online":1,)"
            R"("projectInfo":{"identify":"p1","name":"show","updateTime":1700000000},)"
            R"("connectionLimit":{"maxClientsNum":4,"connectedNum":1}})");
  // A device without protocols writes null, not [].
  EXPECT_NE(Marshal(Device{}).find(R"("protocols":null)"), std::string::npos);

  // Reading back: the not-written member keeps its value; unknown keys are
  // ignored.
  Device back;
  back.LastUpdate = 99;
  ASSERT_FALSE(Unmarshal(Marshal(d).insert(1, R"("extra":[1,2],)"), back));
  EXPECT_EQ(back.LastUpdate, 99);
  back.LastUpdate = d.LastUpdate;
  EXPECT_EQ(back, d);
}

TEST(DeviceTest, GetProtocolMatchesExactly) {
  Device d = TwoProtocolDevice();
  ASSERT_TRUE(d.GetProtocol("https").has_value());
  EXPECT_EQ(d.GetProtocol("https")->Port, 8443);
  EXPECT_FALSE(d.GetProtocol("HTTPS").has_value());
  EXPECT_FALSE(Device{}.GetProtocol("http").has_value());
}

TEST(DeviceTest, RequestURL) {
  Device d = TwoProtocolDevice();
  EXPECT_EQ(d.RequestURL("a/b"), "https://192.168.0.10:8443/a/b");
  d.Protocols = {{8080, "http", "", "", "", 0}};
  EXPECT_EQ(d.RequestURL("a/b"), "http://192.168.0.10:8080/a/b");
  d.Protocols.SetNull();
  EXPECT_EQ(d.RequestURL("x"), "http://192.168.0.10:0/x");
}

TEST(ProjectRecordsTest, JsonForms) {
  ProjectProgress p{"id1", 1, 2, 50, "hidden"};
  EXPECT_EQ(Marshal(p), R"({"identify":"id1","operationType":1,"status":2,"progress":50})");

  // The embedded project information is flattened in place.
  ProjectInfo info{{"id1", "show", 5}, {"A", "B"}};
  EXPECT_EQ(Marshal(info), R"({"identify":"id1","name":"show","updateTime":5,"snList":["A","B"]})");
  ProjectInfo read;
  ASSERT_FALSE(Unmarshal(R"({"identify":"x","snList":[]})", read));
  EXPECT_EQ(read.DeviceProjectInfo.ProjectID, "x");
  EXPECT_TRUE(read.SnList.empty());
  EXPECT_FALSE(read.SnList.IsNull());

  ProjectNodeInfo node;
  node.ModeID = 3;
  node.SN = "s";
  node.FileType = {1, 2};
  node.NodeVersion.Version = "1.0";
  NodePartVersion part;
  part.SlotID = 0;
  part.Section = {NodeSectionVersion{1, std::nullopt, "2", "b"}};
  node.NodeVersion.Parts = {part};
  EXPECT_EQ(Marshal(node),
            R"({"modelId":3,"sn":"s","ip":"","deviceName":"","fileType":[1,2],)"
            R"("nodeVersion":{"version":"1.0","brief":"","parts":[{"slotId":0,"modelId":null,)"
            R"("boardId":null,"version":"","brief":"","section":[{"id":1,"type":null,)"
            R"("version":"2","brief":"b"}]}]}})");

  EXPECT_EQ(Marshal(ProjectHeaderData{"1.0", "abc"}), R"({"version":"1.0","MD5":"abc"})");
  EXPECT_EQ(Marshal(DravikProjectProgress{0.5, 1, 2}), R"({"percent":0.5,"type":1,"state":2})");
}

TEST(MessageRecordsTest, JsonForms) {
  DataChangeWarp w{"", 0, zel::json::Object{{"b", 1}, {"a", true}}, 0x10130D, ""};
  EXPECT_EQ(Marshal(w), R"({"source":"","seq":0,"data":{"b":1,"a":true},"tag":1053453,"sn":""})");

  // Any-typed data read from JSON holds its object members sorted by key.
  DravikRsp rsp;
  ASSERT_FALSE(Unmarshal(R"({"code":0,"message":"ok","data":{"z":1,"a":[1,"x"]}})", rsp));
  EXPECT_EQ(Marshal(rsp), R"({"code":0,"message":"ok","data":{"a":[1,"x"],"z":1}})");

  LoginUserResBody login;
  ASSERT_FALSE(Unmarshal(R"({"Code":1,"MESSAGE":"m","data":{"token":"t"}})", login));
  EXPECT_EQ(login.Code, 1);
  EXPECT_EQ(login.Message, "m");
  EXPECT_EQ(login.Data.Token, "t");

  EXPECT_EQ(Marshal(LogExportProgress{ExportFailedStatus, 30}), R"({"status":-1,"progress":30})");
  EXPECT_EQ(Marshal(PageData{1, 2, 3, 4}), R"({"count":1,"page":2,"totalCount":3,"totalPage":4})");
}

TEST(MessageRecordsTest, HttpContextPrintsHeadersSorted) {
  HTTPContext ctx;
  ctx.URL = "a";
  ctx.Headers = {{"b", "2"}, {"a", "1"}};
  ctx.Data = zel::ToBytes("hi");
  EXPECT_EQ(Marshal(ctx), R"({"URL":"a","Method":"","ContentType":"","Data":"aGk=","Timeout":0,)"
                          R"("Headers":{"a":"1","b":"2"}})");
}

}  // namespace
}  // namespace corvane::protocol::model
