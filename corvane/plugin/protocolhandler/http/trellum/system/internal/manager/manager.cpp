#include "corvane/plugin/protocolhandler/http/trellum/system/internal/manager/manager.h"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/servicehandler/trellum/system/api/system.h"
#include "zel/list.h"
#include "zel/record.h"

namespace corvane::protocolhandler::http::trellum::system::internal {

namespace {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;
using F = route::Failure;
using D = route::Failure::Data;
using platform::web::Ctx;

// The body of "mvr-window-enable".
struct enableMVRReq {
  int64_t Enable = 0;
  bool operator==(const enableMVRReq&) const = default;
  static constexpr std::string_view TypeName = "manager.enableMVRReq";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Enable", &enableMVRReq::Enable, "enable")};
  }
};

// The body of "mvr-src-switch".
struct MVRSwitchSrcReq {
  int64_t Direction = 0;
  bool operator==(const MVRSwitchSrcReq&) const = default;
  static constexpr std::string_view TypeName = "manager.MVRSwitchSrcReq";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Direction", &MVRSwitchSrcReq::Direction, "direction")};
  }
};

// The body of "fan-speed", a record without a name: its decode errors name
// the field alone (".ratio").
struct fanSpeedReq {
  uint8_t Ratio = 0;
  bool operator==(const fanSpeedReq&) const = default;
  static constexpr std::string_view TypeName = "manager.";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Ratio", &fanSpeedReq::Ratio, "ratio")};
  }
};

// Failure forms by the short names of the route tables.
const F kInline = F::Inline();
const F k500 = F::Failed(D::Number500);
const F kReplyMessage = F::Failed(D::ReplyMessage);
const F kReplyData = F::Failed(D::ReplyData);
const F kCoded500 = F::WithCode(500);
const F kNone = F::NoEnvelope();

ex::Steps Forms(F source, F parse, F command) {
  ex::Steps s;
  s.source = std::move(source);
  s.parse = std::move(parse);
  s.command = std::move(command);
  return s;
}
ex::Steps WithCommandLog(ex::Steps s, std::string format, ex::LogArgs args = ex::LogArgs::Error) {
  s.commandLog = {std::move(format), args};
  return s;
}
// A route that sends with the empty sender.
ex::Steps Unnamed(F parse, F command) {
  ex::Steps s = Forms(kInline, std::move(parse), std::move(command));
  s.lookUpSource = false;
  s.parseLog = {"parser request body failed: %v"};
  return s;
}

// The reply of 1058: the system service's list of directory entries.
route::DataWriter FileListWrites() {
  using corvane::servicehandler::trellum::system::api::FileInfo;
  return route::Writes<zel::List<FileInfo>, std::vector<FileInfo>>();
}

// The two workers' log line for a failed command.
constexpr const char* kPutFailed = "request %v put failed, %v";

}  // namespace

Manager::Manager() : RouteComponent("go.corvane.protocolhandler.http.trellum.system") {}

zel::Error Manager::Routes() {
  auto sys = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/system");
  if (!sys) return fiber::fiberserver::api::ErrInvalidServer;
  auto& s = *sys;
  using route::Writes;
  const ex::Steps worker =
      WithCommandLog(Forms(kInline, kInline, kReplyMessage), kPutFailed, ex::LogArgs::PathError);

  s.Put("datetime",
        ex::Handler(*this, 1012, worker, Writes<>(), ex::BodyRef<model::DateTimeReq>()));
  s.Get("datetime",
        ex::Handler(*this, 1013, Forms(kInline, kInline, kReplyData), Writes<model::Time>()));
  s.Get("ethernet",
        ex::Handler(*this, 1002,
                    WithCommandLog(Forms(kInline, kInline, kInline),
                                   "GetEthernet commandDispatcher sendCommand error:%v"),
                    Writes<model::NetWorks>()));
  {
    ex::Steps put = Forms(k500, k500, F::WithReplyCode());
    put.sourcePrefix = "GetObjectName err ";
    put.sourceLog = {"GetObjectName err %v"};
    put.parsePrefix = "PutEthernet BodyParser err ";
    put.parseLog = {"PutEthernet BodyParser err %v"};
    s.Put("ethernet",
          ex::Handler(*this, 1003, put, Writes<model::NetWorks>(), ex::Body<model::NetWorks>()));
  }
  s.Put("key-self-check",
        ex::Handler(*this, 1019, Forms(k500, k500, k500), Writes<model::FpgaSelfCheck>()));
  s.Get("fpga-info",
        ex::Handler(*this, 1020, Forms(k500, k500, k500), Writes<model::DeviceStateFPGA>()));
  {
    ex::Steps put =
        WithCommandLog(Forms(kInline, kInline, kInline), "setKeySkin Send cmd failed: %v");
    put.parseLog = {"setKeySkin BodyParser err %v", ex::LogArgs::Error, zel::LogLevel::Info};
    s.Put("key-skin", ex::Handler(*this, 1017, put, Writes<>(), ex::Body<model::KeySkin>()));
  }
  s.Get("key-skin", ex::Handler(*this, 1018,
                                WithCommandLog(Forms(kInline, kInline, kInline),
                                               "getKeySkin Send cmd failed: %v"),
                                Writes<>()));
  const ex::Steps plain = Forms(kInline, kInline, kInline);
  s.Put("power", ex::Handler(*this, 1021, plain, Writes<>(), ex::Body<model::PowerOption>()));
  s.Put("touch-screen/correct", ex::Handler(*this, 1023, plain, Writes<>()));
  s.Put("reset-ic", ex::Handler(*this, 1024, plain, Writes<>()));
  s.Get("serial-port-test", ex::Handler(*this, 1025, plain, Writes<>()));
  s.Put("service", ex::Handler(*this, 1022, plain, Writes<>(), ex::Body<model::Service>()));
  const ex::Steps state =
      WithCommandLog(Forms(kInline, kInline, kReplyMessage), "get deviceState failed: %+v ");
  s.Get("device-state", ex::Handler(*this, 1040, state, Writes<model::DeviceState>()));
  s.Get("net-state-test",
        ex::Handler(*this, 1041, state,
                    Writes<std::vector<model::EthernetState>, zel::List<model::EthernetState>>()));
  s.Get("vrq-self-check-test",
        ex::Handler(
            *this, 1042,
            WithCommandLog(Forms(kInline, kInline, kReplyMessage), "vrqSelfCheckTest failed: %+v "),
            Writes<>(), ex::Value<int64_t>(5)));  // client type Ostrand
  const ex::Steps coded = Forms(k500, k500, k500);
  s.Put("open-explorer", ex::Handler(*this, 1043, coded, Writes<>()));
  s.Put("open-taskmgr", ex::Handler(*this, 1044, coded, Writes<>()));
  s.Get("sn", ex::Handler(*this, 1045, coded, Writes<model::SNData>()));
  s.Put("sn", ex::Handler(*this, 1046, coded, Writes<>(), ex::Body<model::SNData>()));
  s.Get("config-file", [this](Ctx& c) { return GetNodeXML(c); });
  s.Put("fan-speed",
        ex::Handler(*this, 1091, Unnamed(k500, k500), Writes<>(),
                    ex::BodyMember<fanSpeedReq>([](const fanSpeedReq& r) { return r.Ratio; })));
  s.Get("mvr-state-list",
        ex::Handler(*this, 1099, Unnamed(kCoded500, kCoded500),
                    Writes<std::array<int64_t, 3>, zel::List<int64_t>, std::vector<int>>()));
  s.Get("mvr-active-state",
        ex::Handler(*this, 1100, Unnamed(kCoded500, kCoded500), Writes<model::MVRState>()));
  s.Put("mvr-window-enable",
        ex::Handler(*this, 1101, Unnamed(k500, kCoded500), Writes<>(),
                    ex::BodyMember<enableMVRReq>([](const enableMVRReq& r) { return r.Enable; })));
  s.Put("mvr-src-switch",
        ex::Handler(
            *this, 1102, Unnamed(k500, kCoded500), Writes<model::MVRState>(),
            ex::BodyMember<MVRSwitchSrcReq>([](const MVRSwitchSrcReq& r) { return r.Direction; })));

  auto file = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/file");
  if (!file) return fiber::fiberserver::api::ErrInvalidServer;
  const ex::Steps lister =
      WithCommandLog(Forms(kInline, kInline, k500), kPutFailed, ex::LogArgs::PathError);
  file->Get(
      "list",
      ex::Handler(*this, 1058, lister, FileListWrites(), [](Ctx& c) -> zel::Result<ex::Parsed> {
        return ex::Parsed{zel::Any(route::QueryText(c, "dirPath")), nullptr};
      }));
  file->Delete(
      "", ex::Handler(*this, 1060, worker, Writes<>(), ex::BodyRef<std::vector<std::string>>()));
  file->Get("udisk",
            ex::Handler(*this, 1061, lister,
                        Writes<std::vector<model::UDiskInfo>, zel::List<model::UDiskInfo>>()));
  return {};
}

// The merged configuration file: the service names its path, the answer is
// the file itself with the content type of its extension.
zel::Error Manager::GetNodeXML(Ctx& c) {
  ex::Steps steps = Forms(kNone, kInline, kInline);
  zel::Error answered;
  auto source = ex::FindSource(*this, c, steps, answered);
  if (!source) return answered;
  zel::Reply reply = ex::Send(*this, 1039, zel::Any(), *source);
  if (!reply.ok()) return Fail(c, kInline, reply.error(), reply.value());
  if (zel::Error err = ex::CodeError(reply)) {
    return Fail(c, kInline, err, reply.value(), route::Writes<>(), reply.value()->GetCode());
  }
  std::string path;
  const zel::MessagePtr& message = reply.value();
  const std::string* text = message ? zel::AnyCast<std::string>(message->GetData()) : nullptr;
  if (text) {
    path = *text;
  } else {
    Logger()->Error("get xml assert string failed");
  }
  if (zel::Error sent = c.SendFile(path)) {
    Logger()->Error("%s", sent.Text());
    return Fail(c, kInline, sent);
  }
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::system::internal
