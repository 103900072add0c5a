// The camera routes: each turns its request into one command to the PTZ
// service ("servicehandler.ptz.ptz") and wraps the reply in the envelope.
#include <string>
#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/common/protocol/response/item_error.h"
#include "corvane/plugin/protocolhandler/http/ptz/http/api/ptz.h"
#include "corvane/plugin/protocolhandler/http/ptz/http/internal/preview.h"
#include "corvane/plugin/protocolhandler/http/ptz/http/ptz.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::ptz::http {

namespace {

namespace route = corvane::protocolhandler::http::route;
namespace model = corvane::protocol::model;
namespace fiberapi = corvane::protocolhandler::http::fiber::fiberserver::api;
using platform::web::Ctx;

constexpr std::string_view kPrefix = "/tessil/v1/corvane/ptz/";

// The list query: "limit" (100) and "page" (1) when they are numbers,
// "signalId" when above 0, "ip" and "name" when not empty.
model::PtzSignalQuery parseQueryCondition(const Ctx& c) {
  model::PtzSignalQuery q;
  auto limit = route::QueryInt(c, "limit", 100);
  q.Limit = limit.ok() ? *limit : 100;
  auto page = route::QueryInt(c, "page", 1);
  q.Page = page.ok() ? *page : 1;
  auto id = route::QueryInt(c, "signalId", 0);
  if (id.ok() && *id > 0) q.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID = *id;
  auto& base = q.PtzSignalThumb.PtzSignalInfo.PtzSignal.PtzSignalBase;
  base.IP = route::QueryText(c, "ip");
  base.Name = route::QueryText(c, "name");
  return q;
}

class Ptz final : public route::RouteComponent {
 public:
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  Ptz() : RouteComponent(api::ComponentID) {
    options().entry = route::EntryForm::Plain;
    options().logger = route::LoggerKind::Named;
    options().failures.source = route::Failure::Failed(route::Failure::Data::EmptyObject);
    options().failures.parseLog = "request parse body failed, %v";
    options().failures.commandLog = "request %v put failed, %v";
  }

 protected:
  zel::Error OnInit(const std::string& initParm) override { return internal::ConfigurePreview(initParm); }

  zel::Error Routes() override {
    const std::string p(kPrefix);
    auto add = [&](const fiberapi::Method& m, std::string_view path, route::Handler h) {
      return Fiber->AddRouter(m, p + std::string(path), {std::move(h)});
    };
    zel::Error err;
    auto keep = [&err](zel::Error e) {
      if (!err) err = std::move(e);
    };
    keep(add(fiberapi::MethodGet, "video", [this](Ctx& c) { return serveVideo(c); }));
    keep(add(fiberapi::MethodGet, "list-thumb", getData<model::PtzSignalThumbList>(1065)));
    keep(add(fiberapi::MethodGet, "list-detail", getData<model::PtzSignalDetailList>(1066)));
    keep(add(fiberapi::MethodPost, "signal-add",
             SetData<model::PtzSignal, model::PtzSignalDetail>(1067, route::Pass::Pointer)));
    keep(add(fiberapi::MethodPut, "signal-modify", SetData<model::PtzSignalInfo>(1068, route::Pass::Pointer)));
    keep(add(fiberapi::MethodDelete, "signal-delete",
             SetData<std::vector<model::PtzSignalID>>(1069, route::Pass::Pointer)));
    keep(add(fiberapi::MethodPost, "preset-add", SetData<model::PtzPresetBase>(1071, route::Pass::Pointer)));
    keep(add(fiberapi::MethodPut, "preset-modify", SetData<model::PtzPresetBase>(1071, route::Pass::Pointer)));
    keep(add(fiberapi::MethodPut, "preset-apply", SetData<model::PtzPresetApply>(1072, route::Pass::Pointer)));
    keep(add(fiberapi::MethodPut, "control", SetData<model::PtzSignalControl>(1073, route::Pass::Pointer)));
    return err;
  }

 private:
  // The list routes: a failed command answers {"code":500,"data":{},...}.
  template <class Out>
  route::Handler getData(uint32_t code) {
    return [this, code](Ctx& c) -> zel::Error {
      auto source = Source();
      if (!source.ok()) {
        Logger()->Error("get data object failed, command: %v,err:%v", code, source.error());
        return Fail(c, GetOptions().failures.source, source.error());
      }
      auto cmd = CommandDispatcher->AllocCommand(code, zel::Any(parseQueryCondition(c)), *source);
      zel::Reply reply = CommandDispatcher->SendCommand(cmd);
      zel::Error err = reply.error();
      const zel::MessagePtr& msg = reply.value();
      if (!err && msg && msg->GetCode() != 0) err = zel::Error("failed");
      const Out* data = msg ? zel::AnyCast<Out>(msg->GetData()) : nullptr;
      if (!err && data == nullptr) err = zel::Error("parse response data failed");
      if (err) {
        Logger()->Error("request %v get failed, %v", std::string(c.Path()), err);
        return Fail(c, route::Failure::Failed(route::Failure::Data::EmptyObject), err);
      }
      return Answer(c, route::EnvelopeText(0, zel::json::Marshal(*data), "ok"));
    };
  }

  // The live preview: the camera's main stream address from the service,
  // then the relay takes the connection over as a WebSocket.
  zel::Error serveVideo(Ctx& c) {
    Logger()->Info("in serveVideo");
    auto id = route::QueryInt(c, "signalId", 0);
    if (!id.ok()) {
      Logger()->Error("%v", id.error());
      return Fail(c, route::Failure::Inline(), id.error());
    }
    if (*id == 0) {
      zel::Error err("param signalId error ");
      Logger()->Error("%v", err);
      return Fail(c, route::Failure::Inline(), err);
    }
    auto url = getPtzVideoURL(*id);
    if (!url.ok()) {
      Logger()->Error("switchPtzVideo getPtzVideoUrl is %v", url.error());
      return Fail(c, route::Failure::WithCode(protocol::response::ErrPtzNetworkError.Code), url.error());
    }
    Logger()->Info("switchPtzVideo signalID: %v, video url:%v", *id, internal::LogAddress(*url));
    if (zel::Error err = internal::OpenPreview(c, *url, Logger(), &*Exception)) {
      Logger()->Error("in serveVideo ,open stream failed, err:%v", err);
      // The refusal's status (400, 403) stays; the envelope goes with it.
      const int status = c.ResponseStatus();
      zel::Error sent = Fail(c, route::Failure::WithCode(protocol::response::ErrFail.Code), err);
      c.Status(status);
      return sent;
    }
    return {};
  }

  zel::Result<std::string> getPtzVideoURL(int64_t id) {
    auto source = Source();
    if (!source.ok()) {
      Logger()->Error("get data object failed, err:%v", source.error());
      return source.error();
    }
    model::PtzSignalID sid;
    sid.SignalID = id;
    auto cmd = CommandDispatcher->AllocCommand(1074, zel::Any(sid), *source);
    zel::Reply reply = CommandDispatcher->SendCommand(cmd);
    const zel::MessagePtr& msg = reply.value();
    if (!reply.ok() || !msg || msg->GetCode() != 0) {
      Logger()->Error("request %v get failed, %v", "video url", reply.error());
      return zel::Errorf("request %v get failed, %v", "video url", reply.error());
    }
    const auto* url = zel::AnyCast<std::string>(msg->GetData());
    if (url == nullptr) {
      zel::Error err = zel::Errorf("parse response data to %v failed", "string");
      Logger()->Error("%v", err);
      return err;
    }
    return *url;
  }
};

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Ptz>(); }

}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::ptz::http
