// Every route of the device-list, version, system-stub, console system,
// console upgrade, aging-test and light components: a real runtime from a
// zel.toml, the web server on 127.0.0.1, stand-in services under the real
// object names and command codes, and requests from a real HTTP client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/device.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/common/protocol/response/envelope.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/http/devicediscovery/plugin.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "corvane/plugin/protocolhandler/http/system/plugin.h"
#include "corvane/plugin/protocolhandler/http/trellum/plugin.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/servicehandler/trellum/system/api/system.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/api/upgrade.h"
#include "zel/json.h"
#include "zel/list.h"
#include "zel/type_name.h"
#include "zel/zel.h"

namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace model = corvane::protocol::model;
namespace dcapi = corvane::datacenter::api;
namespace discovery = corvane::servicehandler::devicediscovery::api;
using ::testing::StartsWith;

// ---- What the stand-in services received and what they answer ---------------

struct Seen {
  uint32_t code = 0;
  std::string source;
  std::string data;  // the data's type and JSON
};

std::mutex gMu;
std::vector<Seen> gSeen;
std::function<zel::Reply()> gReply = [] { return zel::ReplyOk(); };
std::string gLastPath;  // a record received by address, read while the command runs

template <class T>
bool Try(const zel::Any& data, std::string& out) {
  if (const T* v = zel::AnyCast<T>(data)) {
    out = zel::TypeName<T>() + ":" + zel::json::Marshal(*v);
    return true;
  }
  if (const T* const* p = zel::AnyCast<T*>(data)) {
    out = "*" + zel::TypeName<T>() + ":" + zel::json::Marshal(**p);
    return true;
  }
  return false;
}

std::string Describe(const zel::Any& data) {
  if (!data.has_value()) return "none";
  std::string out;
  if (Try<std::string>(data, out) || Try<int64_t>(data, out) || Try<uint8_t>(data, out) ||
      Try<int>(data, out) || Try<model::DateTimeReq>(data, out) ||
      Try<model::NetWorks>(data, out) || Try<model::KeySkin>(data, out) ||
      Try<model::PowerOption>(data, out) || Try<model::Service>(data, out) ||
      Try<model::SNData>(data, out) || Try<std::vector<std::string>>(data, out) ||
      Try<model::TrellumUpgradeFilepath>(data, out) || Try<model::AgingTest>(data, out) ||
      Try<std::vector<model::Light>>(data, out) || Try<model::Slide>(data, out) ||
      Try<model::LayerParam>(data, out) || Try<model::PollingSetting>(data, out) ||
      Try<std::vector<model::StaticPicture>>(data, out) ||
      Try<std::map<std::string, std::vector<int64_t>>>(data, out) ||
      Try<std::map<std::string, int64_t>>(data, out) ||
      Try<model::TimeCodeMemoryAttribute>(data, out) ||
      Try<model::TimeCodeStartEndTime>(data, out) || Try<model::TimeCodeTime>(data, out))
    return out;
  return std::string("?") + data.type().name();
}

// A service: records every command and answers with gReply. initParm names
// its codes: {"codes": [1002, 1003]}.
class StandIn final : public zel::Component {
 protected:
  zel::Error OnInit(const std::string& initParm) override {
    auto v = zel::json::Parse(initParm);
    if (!v.ok()) return v.error();
    const zel::json::Value* codes = v->AsObject().Find("codes");
    if (codes == nullptr) return zel::Error("no codes");
    for (const auto& c : codes->AsArray()) codes_.push_back(static_cast<uint32_t>(c.AsInt()));
    return {};
  }
  zel::Error OnReady() override {
    for (uint32_t code : codes_) {
      HandleCommand(code, [](const zel::IMessage& m) {
        std::lock_guard lock(gMu);
        gSeen.push_back({m.GetCode(), m.GetSource(), Describe(m.GetData())});
        return gReply();
      });
    }
    return {};
  }

 private:
  std::vector<uint32_t> codes_;
};

// Device discovery: answers gDevices (none: a list never filled), or fails
// with gDevicesError.
std::vector<std::vector<int64_t>> gClientTypes;
std::vector<model::Device> gDevices;
std::string gDevicesError;

class Discovery final : public zel::Component, public discovery::IDevicediscovery {
 public:
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string&) override {
    return zel::Error("not here");
  }
  zel::Result<model::DeviceList> GetDevices(const std::vector<int64_t>& clientTypes) override {
    std::lock_guard lock(gMu);
    gClientTypes.push_back(clientTypes);
    if (!gDevicesError.empty()) return zel::Error(gDevicesError);
    model::DeviceList list;
    if (!gDevices.empty()) list.List = zel::List<model::Device>(gDevices);
    return list;
  }
  zel::Error UpdateDeviceInfo(const model::Device&) override { return zel::Error("not here"); }
};

// The data center the device-list component injects (and never uses).
class DataCenter final : public zel::Component, public dcapi::DataCenter {
 public:
  zel::Result<zel::Any> GetData(dcapi::tag::DataTag, const dcapi::Keys&) override {
    return zel::Error("not here");
  }
  zel::Result<zel::Any> SetData(dcapi::tag::DataTag, zel::Any, const dcapi::Keys&) override {
    return zel::Error("not here");
  }
  zel::Error DeleteData(dcapi::tag::DataTag, const dcapi::Keys&) override {
    return zel::Error("not here");
  }
};

template <class T>
std::shared_ptr<zel::IMessageHandler> New() {
  return std::make_shared<T>();
}

std::string Codes(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  std::string out = "{\"codes\":[";
  for (auto [from, to] : ranges)
    for (uint32_t c = from; c <= to; ++c) out += std::to_string(c) + ",";
  out.back() = ']';
  return out + "}";
}

class RoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    namespace ph = corvane::protocolhandler::http;
    ph::fiber::RegisterPlugin();
    ph::devicediscovery::RegisterPlugin();
    ph::system::RegisterPlugin();
    ph::trellum::RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test",
                               .version = "1.0.0",
                               .components = {{"go.test.standin", "1.0.0", &New<StandIn>},
                                              {"go.test.discovery", "1.0.0", &New<Discovery>},
                                              {"go.test.datacenter", "1.0.0", &New<DataCenter>}}});
    dir_ = new t::TempDir;
    t::EnterWorkDir(*dir_);
    t::SetWebEnv(dir_->path() + "/web");
    runtime_ = new t::Runtime;
    const std::string system = Codes({{1002, 1003},
                                      {1012, 1013},
                                      {1017, 1025},
                                      {1039, 1046},
                                      {1058, 1058},
                                      {1060, 1061},
                                      {1091, 1091}});
    zel::Error err = runtime_->Start(
        *dir_,
        t::Object("go.test.datacenter", "datacenter") +
            t::Object("go.test.discovery", "devicediscovery.devicediscovery") +
            t::Object("go.test.standin", "servicehandler.trellum.system", system) +
            t::Object("go.test.standin", "servicehandler.trellum.upgrade", Codes({{1007, 1011}})) +
            t::Object("go.test.standin", "servicehandler.trellum.mvr", Codes({{1099, 1102}})) +
            t::Object("go.test.standin", "servicehandler.trellum.agingtest",
                      Codes({{1103, 1104}})) +
            t::Object("go.test.standin", "servicehandler.trellum.light", Codes({{1014, 1015}})) +
            t::Object("go.test.standin", "servicehandler.trellum.smartscreen",
                      Codes({{1000, 1001}, {1026, 1031}, {1047, 1054}})) +
            t::Object("go.corvane.protocolhandler.http.devicediscovery.devicediscovery",
                      "protocolhandler.http.devicediscovery.devicediscovery") +
            t::Object("go.corvane.protocolhandler.http.system.system",
                      "protocolhandler.http.system.system") +
            t::Object("go.corvane.protocolhandler.http.trellum.upgrade",
                      "protocolhandler.http.trellum.upgrade") +
            t::Object("go.corvane.protocolhandler.http.trellum.system",
                      "protocolhandler.http.trellum.system") +
            t::Object("go.corvane.protocolhandler.http.trellum.light",
                      "protocolhandler.http.trellum.light") +
            t::Object("go.corvane.protocolhandler.http.trellum.agingtest",
                      "protocolhandler.http.trellum.agingtest") +
            t::Object("go.corvane.protocolhandler.http.trellum.smartscreen",
                      "protocolhandler.http.trellum.smartscreen") +
            t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                      "protocolhandler.http.fiber.fiberserver",
                      R"({"requestLogPath":")" + dir_->path() + R"(/request.log"})"));
    ASSERT_FALSE(err) << err.Text();
    base_ = t::BaseURL() + "/tessil/v1/corvane/";
  }
  static void TearDownTestSuite() {
    delete runtime_;
    delete dir_;
  }

  // Sends one request with the service answering `reply`; the commands the
  // services saw come back in `seen`.
  static t::Response Call(const std::string& method, const std::string& path,
                          const std::string& body, std::function<zel::Reply()> reply,
                          std::vector<Seen>& seen, bool json = true) {
    {
      std::lock_guard lock(gMu);
      gSeen.clear();
      gReply = std::move(reply);
    }
    t::Request r;
    r.method = method;
    r.url = base_ + path;
    r.body = body;
    if (json && !body.empty()) r.headers.push_back("Content-Type: application/json");
    t::Response resp = t::Send(r);
    std::lock_guard lock(gMu);
    seen = gSeen;
    return resp;
  }

  static inline t::TempDir* dir_ = nullptr;
  static inline t::Runtime* runtime_ = nullptr;
  static inline std::string base_;
};

// ---- The route table -----------------------------------------------------------

// The failure forms of the route tables; kAbsent: the route has no such step.
enum Form { kAbsent, kInline, k500, kReplyMessage, kReplyData, kNull, kCoded500, kReplyCode };

const std::string kDown = "service down";
const std::string kCodeText = "mvr无源,无法开启或者关闭kvm";  // the shared item of code 116
const std::string kCutJSON = "unexpected end of JSON input";

std::string Envelope(int64_t code, const std::string& data, const std::string& message) {
  return "{\"code\":" + std::to_string(code) + ",\"data\":" + data +
         ",\"message\":" + zel::json::Marshal(message) + "}";
}

// The answer of form `f` to an error `text`; `code` is the reply's code and
// `data` its data (JSON), `replied` whether a reply message came back.
std::string Want(Form f, int64_t code, const std::string& text, const std::string& data,
                 bool replied) {
  switch (f) {
    case kInline:
      return Envelope(code, "{}", "failed");
    case k500:
      return Envelope(code, "500", text);
    case kReplyMessage:
      return Envelope(
          code, replied ? "{\"code\":" + std::to_string(code) + ",\"data\":" + data + "}" : "null",
          text);
    case kReplyData:
      return Envelope(code, replied ? data : "null", text);
    case kNull:
      return Envelope(code, "null", text);
    case kCoded500:
    case kReplyCode:
      return Envelope(code, "{}", text);
    case kAbsent:
      break;
  }
  return "";
}

struct Route {
  std::string method;
  std::string path;  // below /tessil/v1/corvane/
  uint32_t code;
  std::string source;
  std::string body;  // the request body ("" none)
  std::string sent;  // the command's data as the service sees it
  std::function<zel::Reply()> ok;
  std::string okData;  // "data" of the success answer
  Form parse;
  Form command;
  std::string wrong = "";      // a body (or, for a GET, a query) with a member of the wrong type
  std::string wrongText = "";  // the parser's text for it
  std::string parsePrefix = "";
};

template <class T>
std::function<zel::Reply()> Ok(T value) {
  return [value] { return zel::ReplyOk(value); };
}
std::function<zel::Reply()> OkNone() {
  return [] { return zel::ReplyOk(); };
}

// The replies of 1058, 1009 and 1010 in the services' own records.
std::function<zel::Reply()> FilesReply() {
  using corvane::servicehandler::trellum::system::api::FileInfo;
  return Ok(zel::List<FileInfo>{FileInfo{"D:/a", true}});
}
std::function<zel::Reply()> DetectionReply() {
  return Ok(corvane::servicehandler::trellum::upgrade::api::DetectionStatus{0});
}
std::function<zel::Reply()> VersionReply() {
  corvane::servicehandler::trellum::upgrade::api::VersionList list;
  list.List = {model::UpgradeVersionInfo{"FPGA", "V1"}};
  return Ok(list);
}

const std::string kSys = "protocolhandler.http.trellum.system";
const std::string kUpg = "protocolhandler.http.trellum.upgrade";
const std::string kAging = "protocolhandler.http.trellum.agingtest";
const std::string kLight = "protocolhandler.http.trellum.light";
const std::string kSmart = "protocolhandler.http.trellum.smartscreen";

std::vector<Route> Routes() {
  model::Time time{.ID = 1, .Timezone = 8, .Date = "2024-05-06", .TimeOfDay = "07:08:09"};
  model::NetWorks nets;
  nets.Ethernet.Mode = 1;
  model::UpgradeRate rate{.Result = 0, .Rate = 40, .Msg = "FPGA"};
  model::AgingTestResult result;
  result.OperationType = model::UsbSpeedTest;
  std::vector<model::Light> lights{
      model::Light{.LightType = 1, .Index = 2, .OnOff = 1, .Color = {}}};
  const std::string lightsJSON = zel::json::Marshal(lights);
  using corvane::protocol::response::EmptyData;
  const std::string files = R"([{"filePath":"D:/a","isDir":true}])";
  const std::string layer = R"({"enable":1,"layout":{"x":1,"y":2,"w":3,"h":4}})";
  const std::string polling = R"({"enable":1,"switchingSpeed":3,"switchingEffect":2})";
  const std::string memory = R"({"userBit":"ab","isFrameDisplay":1,"isKeepOutput":0})";
  const std::string range = R"({"startTime":"00:00:01:00","endTime":"00:00:05:00"})";
  model::StaticPictureDisplayInfo display;
  display.StartID = 1;
  display.PictureList.push_back({1, 1, "static/smartscreen/staticpicture/a.png", "/x/a.png"});
  const std::string dt =
      R"({"date":"2024-05-06","time":"07:08:09","timezone":8,"hourMode":1,"period":1})";
  return {
      // -- console system, group trellum/system
      {"PUT", "trellum/system/datetime", 1012, kSys, dt, "*model.DateTimeReq:" + dt, OkNone(),
       "null", kInline, kReplyMessage, R"({"timezone":"8"})",
       "json: cannot unmarshal string into Go struct field DateTimeReq.timezone of type int"},
      {"GET", "trellum/system/datetime", 1013, kSys, "", "none", Ok(time), zel::json::Marshal(time),
       kAbsent, kReplyData},
      {"GET", "trellum/system/ethernet", 1002, kSys, "", "none", Ok(nets), zel::json::Marshal(nets),
       kAbsent, kInline},
      {"PUT", "trellum/system/ethernet", 1003, kSys, R"({"ethernet":{"mode":1,"infos":[]}})",
       R"(model.NetWorks:{"ethernet":{"mode":1,"infos":[]}})", Ok(nets), zel::json::Marshal(nets),
       k500, kReplyCode, R"({"ethernet":{"mode":"x"}})",
       "json: cannot unmarshal string into Go struct field Ethernet.ethernet.mode of type int",
       "PutEthernet BodyParser err "},
      {"PUT", "trellum/system/key-self-check", 1019, kSys, "", "none",
       Ok(model::FpgaSelfCheck{.Type = 0, .Time = 30}), R"({"type":0,"time":30})", kAbsent, k500},
      {"GET", "trellum/system/fpga-info", 1020, kSys, "", "none", Ok(model::DeviceStateFPGA{}),
       zel::json::Marshal(model::DeviceStateFPGA{}), kAbsent, k500},
      {"PUT", "trellum/system/key-skin", 1017, kSys, R"({"id":3})", R"(model.KeySkin:{"id":3})",
       Ok(EmptyData{}), "{}", kInline, kInline, R"({"id":"3"})",
       "json: cannot unmarshal string into Go struct field KeySkin.id of type int"},
      {"GET", "trellum/system/key-skin", 1018, kSys, "", "none", Ok(int64_t{3}), "3", kAbsent,
       kInline},
      {"PUT", "trellum/system/power", 1021, kSys, R"({"option":2})",
       R"(model.PowerOption:{"option":2})", Ok(EmptyData{}), "{}", kInline, kInline,
       R"({"option":256})",
       "json: cannot unmarshal number 256 into Go struct field PowerOption.option of type uint8"},
      {"PUT", "trellum/system/touch-screen/correct", 1023, kSys, "", "none", Ok(EmptyData{}), "{}",
       kAbsent, kInline},
      {"PUT", "trellum/system/reset-ic", 1024, kSys, "", "none", OkNone(), "null", kAbsent,
       kInline},
      {"GET", "trellum/system/serial-port-test", 1025, kSys, "", "none",
       Ok(std::vector<std::string>{"COM1", "COM3"}), R"(["COM1","COM3"])", kAbsent, kInline},
      {"PUT", "trellum/system/service", 1022, kSys, R"({"action":1,"index":5})",
       R"(model.Service:{"action":1,"index":5})", Ok(EmptyData{}), "{}", kInline, kInline,
       R"({"index":true})",
       "json: cannot unmarshal bool into Go struct field Service.index of type int"},
      {"GET", "trellum/system/device-state", 1040, kSys, "", "none", Ok(model::DeviceState{}),
       zel::json::Marshal(model::DeviceState{}), kAbsent, kReplyMessage},
      {"GET", "trellum/system/net-state-test", 1041, kSys, "", "none",
       Ok(std::vector<model::EthernetState>(1)),
       zel::json::Marshal(std::vector<model::EthernetState>(1)), kAbsent, kReplyMessage},
      {"GET", "trellum/system/vrq-self-check-test", 1042, kSys, "", "int:5", Ok(EmptyData{}), "{}",
       kAbsent, kReplyMessage},
      {"PUT", "trellum/system/open-explorer", 1043, kSys, "", "none", OkNone(), "null", kAbsent,
       k500},
      {"PUT", "trellum/system/open-taskmgr", 1044, kSys, "", "none", OkNone(), "null", kAbsent,
       k500},
      {"GET", "trellum/system/sn", 1045, kSys, "", "none", Ok(std::string("SN0001")), R"("SN0001")",
       kAbsent, k500},
      {"PUT", "trellum/system/sn", 1046, kSys, R"({"sn":"SN0002"})",
       R"(model.SNData:{"sn":"SN0002"})", OkNone(), "null", k500, k500, R"({"sn":2})",
       "json: cannot unmarshal number into Go struct field SNData.sn of type string"},
      {"PUT", "trellum/system/fan-speed", 1091, "", R"({"ratio":70})", "uint8:70", OkNone(), "null",
       k500, k500, R"({"ratio":256})",
       "json: cannot unmarshal number 256 into Go struct field .ratio of type uint8"},
      {"GET", "trellum/system/mvr-state-list", 1099, "", "", "none",
       Ok(std::vector<int64_t>{1, 0, 1}), "[1,0,1]", kAbsent, kCoded500},
      {"GET", "trellum/system/mvr-active-state", 1100, "", "", "none", Ok(model::MVRState{}),
       R"({"MVRState":0})", kAbsent, kCoded500},
      {"PUT", "trellum/system/mvr-window-enable", 1101, "", R"({"enable":1})", "int:1", OkNone(),
       "null", k500, kCoded500, R"({"enable":"1"})",
       "json: cannot unmarshal string into Go struct field enableMVRReq.enable of type int"},
      {"PUT", "trellum/system/mvr-src-switch", 1102, "", R"({"direction":-1})", "int:-1",
       Ok(model::MVRState{}), R"({"MVRState":0})", k500, kCoded500, R"({"direction":[]})",
       "json: cannot unmarshal array into Go struct field MVRSwitchSrcReq.direction of type int"},
      // -- console system, group trellum/file
      {"GET", "trellum/file/list?dirPath=D%3A%2F", 1058, kSys, "", R"(string:"D:/")", FilesReply(),
       files, kAbsent, k500},
      {"GET", "trellum/file/list", 1058, kSys, "", R"(string:"")", FilesReply(), files, kAbsent,
       k500},
      {"DELETE", "trellum/file", 1060, kSys, R"(["D:/a","D:/b"])", R"(*[]string:["D:/a","D:/b"])",
       OkNone(), "null", kInline, kReplyMessage, R"({"a":1})",
       "json: cannot unmarshal object into Go value of type []string"},
      {"GET", "trellum/file/udisk", 1061, kSys, "", "none",
       Ok(std::vector<model::UDiskInfo>{{"E:/", "USB"}}), R"([{"path":"E:/","name":"USB"}])",
       kAbsent, k500},
      // -- console upgrade
      {"PUT", "trellum/upgrade/filepath", 1007, kUpg, R"({"filepath":"/pkg/T1_trellum.zip"})",
       R"(*model.TrellumUpgradeFilepath:{"filepath":"/pkg/T1_trellum.zip"})",
       Ok(std::string("/pkg/T1_trellum.zip")), R"("/pkg/T1_trellum.zip")", kNull, kReplyData,
       R"({"filepath":1})",
       "json: cannot unmarshal number into Go struct field TrellumUpgradeFilepath.filepath of type "
       "string"},
      {"GET", "trellum/upgrade/progress", 1008, kUpg, "", "none", Ok(rate),
       R"({"result":0,"rate":40,"msg":"FPGA"})", kAbsent, kReplyData},
      {"GET", "trellum/upgrade/detection", 1009, kUpg, "", "none", DetectionReply(),
       R"({"status":0})", kAbsent, kReplyData},
      {"GET", "trellum/version", 1010, kUpg, "", "none", VersionReply(),
       R"({"list":[{"name":"FPGA","version":"V1"}]})", kAbsent, kReplyData},
      {"GET", "trellum/fpga-file-attributes", 1011, kUpg, "", "none", Ok(uint8_t{1}), "1", kAbsent,
       kReplyData},
      // -- aging test
      {"PUT", "trellum/agingtest/notify", 1104, kAging,
       R"({"operationType":6,"action":1,"param":"p"})",
       R"(model.AgingTest:{"operationType":6,"action":1,"param":"p"})", OkNone(), "null", kInline,
       kReplyMessage, R"({"operationType":"6"})",
       "json: cannot unmarshal string into Go struct field AgingTest.operationType of type int"},
      {"GET", "trellum/agingtest/result?operationType=2", 1103, kAging, "", "int:2", Ok(result),
       zel::json::Marshal(result), kInline, kReplyMessage, "?operationType=x",
       "schema: error converting value for \"operationType\""},
      {"GET", "trellum/agingtest/result?OPERATIONTYPE=3", 1103, kAging, "", "int:3", Ok(result),
       zel::json::Marshal(result), kInline, kReplyMessage},
      {"GET", "trellum/agingtest/result", 1103, kAging, "", "int:0", Ok(result),
       zel::json::Marshal(result), kInline, kReplyMessage},
      // -- lights
      {"PUT", "trellum/peripheral/light", 1014, kLight, lightsJSON, "*[]model.Light:" + lightsJSON,
       Ok(std::vector<model::Light>{}), "[]", kInline, k500, R"({"index":1})",
       "json: cannot unmarshal object into Go value of type []model.Light"},
      {"GET", "trellum/peripheral/light", 1015, kLight, "", "none", Ok(lights), lightsJSON, kAbsent,
       kCoded500},
      // -- smart screen
      {"PUT", "trellum/smartscreen/source/layout", 1001, kSmart, layer,
       "model.LayerParam:" + layer, OkNone(), "null", kCoded500, kCoded500, R"({"enable":"1"})",
       "json: cannot unmarshal string into Go struct field LayerParam.enable of type int"},
      {"PUT", "trellum/smartscreen/source", 1000, kSmart, R"({"slidingDirection":2})",
       R"(model.Slide:{"slidingDirection":2})", Ok(int64_t{2}), "2", kCoded500, kCoded500},
      {"GET", "trellum/smartscreen/staticpicture", 1026, kSmart, "", "none", Ok(display),
       zel::json::Marshal(display), kAbsent, kNull},
      {"DELETE", "trellum/smartscreen/staticpicture", 1028, kSmart, R"({"ids":[3,4]})",
       R"(map[string][]int:{"ids":[3,4]})",
       Ok(std::map<std::string, std::vector<int64_t>>{{"ids", {3, 4}}}), R"({"ids":[3,4]})", kNull,
       kNull, R"({"ids":"3"})", "json: cannot unmarshal string into Go value of type []int"},
      {"PUT", "trellum/smartscreen/staticpicture/order", 1029, kSmart, R"([{"id":2,"order":1}])",
       R"([]model.StaticPicture:[{"id":2,"order":1}])",
       Ok(std::vector<model::StaticPicture>{{2, 1, "", ""}}), R"([{"id":2,"order":1}])", kNull, kNull},
      {"PUT", "trellum/smartscreen/staticpicture", 1030, kSmart, polling,
       "model.PollingSetting:" + polling, Ok(model::PollingSetting{1, 3, 2}), polling, kNull, kNull},
      {"PUT", "trellum/smartscreen/staticpicture/position", 1031, kSmart, R"({"id":7})",
       R"(map[string]int:{"id":7})", Ok(std::map<std::string, int64_t>{{"id", 7}}),
       R"({"id":7})", kNull, kNull},
      {"GET", "trellum/smartscreen/timecode", 1047, kSmart, "", "none", Ok(model::TimeCodeInfo{}),
       zel::json::Marshal(model::TimeCodeInfo{}), kAbsent, kNull},
      {"PUT", "trellum/smartscreen/timecode/playstate", 1048, kSmart, R"({"state":1})", "int:1",
       OkNone(), "null", kNull, kNull},
      {"PUT", "trellum/smartscreen/timecode/source", 1049, kSmart, R"({"selectedSource":3})",
       "int:3", OkNone(), "null", kNull, kNull},
      {"PUT", "trellum/smartscreen/timecode/memory", 1050, kSmart, memory,
       "model.TimeCodeMemoryAttribute:" + memory, OkNone(), "null", kNull, kNull},
      {"PUT", "trellum/smartscreen/timecode/start-endTime", 1052, kSmart, range,
       "model.TimeCodeStartEndTime:" + range, OkNone(), "null", kNull, kNull},
      {"PUT", "trellum/smartscreen/timecode/fps", 1051, kSmart, R"({"fps":2})", "int:2",
       OkNone(), "null", kNull, kNull, R"({"fps":"2"})",
       "json: cannot unmarshal string into Go struct field fpsReq.fps of type int"},
      {"PUT", "trellum/smartscreen/timecode/capture", 1053, kSmart, "", "none",
       Ok(std::string("00:00:01:02")), R"("00:00:01:02")", kAbsent, kNull},
      {"PUT", "trellum/smartscreen/timecode/time", 1054, kSmart, R"({"time":"00:00:03:00"})",
       R"(model.TimeCodeTime:{"time":"00:00:03:00","sourceStatus":0})", OkNone(), "null", kNull,
       kNull},
  };
}

TEST_F(RoutesTest, EveryRouteSendsOneCommandAndAnswersEachFailureInItsForm) {
  const auto failed = [](std::function<zel::Reply()> r) { return r; };
  const auto serviceError =
      failed([] { return zel::ReplyError(zel::Error("service down"), std::string("partial")); });
  const auto codeOnly = failed([] { return zel::Reply(zel::MakeReply(116)); });

  for (const Route& r : Routes()) {
    SCOPED_TRACE(r.method + " " + r.path);
    std::vector<Seen> seen;

    // Success: one command with the route's code, data and sender.
    t::Response resp = Call(r.method, r.path, r.body, r.ok, seen);
    ASSERT_EQ(resp.error, "");
    EXPECT_EQ(resp.status, 200);
    EXPECT_THAT(resp.Header("Content-Type"), StartsWith("application/json"));
    EXPECT_EQ(resp.body, Envelope(0, r.okData, "ok"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, r.code);
    EXPECT_EQ(seen[0].source, r.source);
    EXPECT_EQ(seen[0].data, r.sent);

    // The service fails with an error (and reply data), or by its code alone.
    EXPECT_EQ(Call(r.method, r.path, r.body, serviceError, seen).body,
              Want(r.command, 500, kDown, R"("partial")", true));
    EXPECT_EQ(Call(r.method, r.path, r.body, codeOnly, seen).body,
              Want(r.command, 116, kCodeText, "null", true));

    // Requests that do not parse send nothing.
    if (r.parse == kAbsent) continue;
    if (!r.body.empty()) {
      EXPECT_EQ(Call(r.method, r.path, "{", r.ok, seen).body,
                Want(r.parse, 500, r.parsePrefix + kCutJSON, "", false));
      EXPECT_TRUE(seen.empty());
    }
    if (!r.wrong.empty()) {
      const bool query = r.wrong[0] == '?';
      const std::string path = query ? r.path.substr(0, r.path.find('?')) + r.wrong : r.path;
      EXPECT_EQ(Call(r.method, path, query ? "" : r.wrong, r.ok, seen).body,
                Want(r.parse, 500, r.parsePrefix + r.wrongText, "", false));
      EXPECT_TRUE(seen.empty());
    }
  }
}

TEST_F(RoutesTest, RepliesWithoutMessageAndReplyCodes) {
  struct Case {
    std::string method, path, body;
    std::function<zel::Reply()> reply;
    std::string want;
  };
  const std::vector<Case> cases = {
      // A refused second self-check: the service gives no reply message, so
      // the reply-message form shows null.
      {"GET", "trellum/system/vrq-self-check-test", "",
       [] { return zel::NoReply(zel::Error("self check already done")); },
       R"({"code":500,"data":null,"message":"self check already done"})"},
      {"DELETE", "trellum/file", R"(["D:/a"])",
       [] { return zel::NoReply(zel::Error("delete refused")); },
       R"({"code":500,"data":null,"message":"delete refused"})"},
      // A reply message of its own keeps its code and data.
      {"GET", "trellum/system/device-state", "",
       [] { return zel::ReplyError(zel::Error("fpga down"), zel::json::Value(zel::json::Object{})); },
       R"({"code":500,"data":{"code":500,"data":{}},"message":"fpga down"})"},
      // An address in use: the reply's code and the address as the message.
      {"PUT", "trellum/system/ethernet", R"({"ethernet":{"mode":1}})",
       [] { return zel::ReplyError(111, zel::Error("192.168.0.9")); },
       R"({"code":111,"data":{},"message":"192.168.0.9"})"},
      // The upgrade check fails without data.
      {"PUT", "trellum/upgrade/filepath", R"({"filepath":"/nope.zip"})",
       [] { return zel::ReplyError(zel::Error("file /nope.zip is not exist")); },
       R"({"code":500,"data":null,"message":"file /nope.zip is not exist"})"},
      {"GET", "trellum/system/datetime", "", [] { return zel::ReplyError(zel::Error("no time")); },
       R"({"code":500,"data":null,"message":"no time"})"},
      // The lights fail with their error as data: the form keeps 500.
      {"PUT", "trellum/peripheral/light", "[]",
       [] { return zel::ReplyError(zel::Error("mcu down"), std::string("mcu down")); },
       R"({"code":500,"data":500,"message":"mcu down"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Seen> seen;
    EXPECT_EQ(Call(c.method, c.path, c.body, c.reply, seen).body, c.want);
  }
}

// A command that nothing handles: the reply-message form shows null, the
// other forms answer as for any failed command.
TEST_F(RoutesTest, CommandsWithoutHandler) {
  auto dispatcher = zel::FindObjectAs<zel::ICommandDispatcher>("commandDispatcher");
  ASSERT_TRUE(dispatcher.ok());
  struct Case {
    std::string method, path, body;
    uint32_t code;
    std::string object;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"GET", "trellum/system/vrq-self-check-test", "", 1042, "servicehandler.trellum.system",
       R"({"code":500,"data":null,"message":"command 1042 is not registered"})"},
      {"PUT", "trellum/system/datetime", R"({"timezone":8})", 1012,
       "servicehandler.trellum.system",
       R"({"code":500,"data":null,"message":"command 1012 is not registered"})"},
      {"GET", "trellum/system/datetime", "", 1013, "servicehandler.trellum.system",
       R"({"code":500,"data":null,"message":"command 1013 is not registered"})"},
      {"PUT", "trellum/system/ethernet", R"({"ethernet":{"mode":1}})", 1003,
       "servicehandler.trellum.system",
       R"({"code":500,"data":{},"message":"command 1003 is not registered"})"},
      {"PUT", "trellum/agingtest/notify", R"({"operationType":6})", 1104,
       "servicehandler.trellum.agingtest",
       R"({"code":500,"data":null,"message":"command 1104 is not registered"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE((*dispatcher)->UnregisterHandler(c.code, c.object));
    std::vector<Seen> seen;
    EXPECT_EQ(Call(c.method, c.path, c.body, OkNone(), seen).body, c.want);
    EXPECT_TRUE(seen.empty());
    ASSERT_FALSE((*dispatcher)->RegisterHandler(c.code, c.object));
  }
}

TEST_F(RoutesTest, BodiesWithoutJSONContentType) {
  std::vector<Seen> seen;
  t::Response resp = Call(
      "PUT", "trellum/upgrade/filepath", R"({"filepath":"a"})", [] { return zel::ReplyOk(); }, seen,
      /*json=*/false);
  EXPECT_EQ(resp.body, R"({"code":500,"data":null,"message":"Unprocessable Entity"})");
  EXPECT_TRUE(seen.empty());
  resp = Call(
      "PUT", "trellum/system/fan-speed", R"({"ratio":1})", [] { return zel::ReplyOk(); }, seen,
      false);
  EXPECT_EQ(resp.body, R"({"code":500,"data":500,"message":"Unprocessable Entity"})");
}

TEST_F(RoutesTest, ConfigFileIsTheFileItself) {
  const std::string xml = dir_->Write("big.xml", "<Corvane><Key/></Corvane>");
  std::vector<Seen> seen;
  t::Response resp = Call(
      "GET", "trellum/system/config-file", "", [xml] { return zel::ReplyOk(xml); }, seen);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "<Corvane><Key/></Corvane>");
  EXPECT_THAT(resp.Header("Content-Type"), ::testing::HasSubstr("xml"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, 1039u);
  EXPECT_EQ(seen[0].source, kSys);
  EXPECT_EQ(seen[0].data, "none");

  const std::string inlineFailure = R"({"code":500,"data":{},"message":"failed"})";
  for (auto reply : std::vector<std::function<zel::Reply()>>{
           [] { return zel::ReplyError(zel::Error("bigXMLPath is not exist"), std::string()); },
           [] { return zel::ReplyOk(std::string("./missing.xml")); },
           [] { return zel::ReplyOk(int64_t{1}); }}) {
    EXPECT_EQ(Call("GET", "trellum/system/config-file", "", reply, seen).body, inlineFailure);
  }
  EXPECT_EQ(Call(
                "GET", "trellum/system/config-file", "",
                [] { return zel::Reply(zel::MakeReply(116)); }, seen)
                .body,
            R"({"code":116,"data":{},"message":"failed"})");
}

TEST_F(RoutesTest, DeviceListAndVersion) {
  model::Device a;
  a.SN = "A";
  a.IP = "10.0.0.10";
  model::Device b;
  b.SN = "B";
  b.IP = "10.0.0.9";
  struct Case {
    std::string path;
    std::vector<model::Device> devices;
    std::string error;
    std::vector<int64_t> types;  // the client types asked for
    std::string want;
  };
  const std::vector<Case> cases = {
      {"device-list", {}, "", {}, R"({"code":0,"data":[],"message":"ok"})"},
      {"device-list", {a, b}, "", {}, Envelope(0, zel::json::Marshal(std::vector{a, b}), "ok")},
      {"device-list?clientType=2",
       {b},
       "",
       {2},
       Envelope(0, zel::json::Marshal(std::vector{b}), "ok")},
      {"device-list?clientType=x", {}, "", {}, R"({"code":0,"data":[],"message":"ok"})"},
      {"device-list?clientType=-1", {}, "", {}, R"({"code":0,"data":[],"message":"ok"})"},
      {"DEVICE-LIST/", {}, "", {}, R"({"code":0,"data":[],"message":"ok"})"},
      {"device-list",
       {},
       "parse message from zel message to imap.Map failed. data:1 ",
       {},
       R"({"code":500,"data":"parse message from zel message to imap.Map failed. data:1 ","message":"failed"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      std::lock_guard lock(gMu);
      gDevices = c.devices;
      gDevicesError = c.error;
      gClientTypes.clear();
    }
    t::Response resp = t::Get(base_ + c.path);
    EXPECT_EQ(resp.body, c.want);
    std::lock_guard lock(gMu);
    ASSERT_EQ(gClientTypes.size(), 1u);
    EXPECT_EQ(gClientTypes[0], c.types);
  }
  for (const char* path : {"version", "Version/"}) {
    EXPECT_EQ(t::Get(base_ + path).body, R"({"code":0,"data":"V0.0.1__","message":"ok"})");
  }
}

TEST_F(RoutesTest, EntryFormsAnswerCommandsAndEvents) {
  struct Case {
    std::string object;
    uint32_t type;
    uint32_t code;
    std::string want;  // "" no error
  };
  const std::string undefined = "message type is not defined";
  const std::vector<Case> cases = {
      {kSys, zel::kMessageTypeCommand, 1012, "commandMessage code is not defined"},
      {kSys, zel::kMessageTypeEvent, 10016, "eventMessage code is not defined"},
      {kAging, zel::kMessageTypeEvent, 10016, "eventMessage code is not defined"},
      {kLight, zel::kMessageTypeCommand, 1014, "commandMessage code is not defined"},
      {"protocolhandler.http.system.system", zel::kMessageTypeCommand, 1,
       "commandMessage code is not defined"},
      {"protocolhandler.http.system.system", zel::kMessageTypeEvent, 10016, undefined},
      {"protocolhandler.http.devicediscovery.devicediscovery", zel::kMessageTypeCommand, 1,
       undefined},
      {"protocolhandler.http.devicediscovery.devicediscovery", zel::kMessageTypeEvent, 10016,
       undefined},
      {kUpg, zel::kMessageTypeCommand, 1007, undefined},
      {kUpg, zel::kMessageTypeEvent, 10016, undefined},
      {kUpg, zel::kMessageTypeSystem, zel::kSystemStop, undefined},
      {kUpg, zel::kMessageTypeSystem, zel::kSystemShutdown, undefined},
      {kUpg, zel::kMessageTypeSystem, zel::kSystemInit, ""},
      {kSys, zel::kMessageTypeSystem, zel::kSystemStop, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object + " " + std::to_string(c.type) + " " + std::to_string(c.code));
    auto obj = zel::FindObject(c.object);
    ASSERT_TRUE(obj.ok());
    zel::Reply reply = (*obj)->HandleMessage(*zel::AllocMessage(c.type, c.code));
    EXPECT_EQ(reply.error().Text(), c.want);
  }
}

}  // namespace
