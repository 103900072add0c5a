#include "corvane/plugin/protocolhandler/http/logexport/logexport/logexport.h"

#include <memory>
#include <string>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/http/logexport/logexport/api/logexport.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::logexport::logexport {

namespace route = corvane::protocolhandler::http::route;
namespace fiberapi = corvane::protocolhandler::http::fiber::fiberserver::api;
namespace model = corvane::protocol::model;

namespace {

struct ExportPathBody {
  std::string ExportPath;
  static constexpr std::string_view TypeName = "logexport.exportPath";
  static constexpr auto Fields() { return std::tuple{zel::Field("ExportPath", &ExportPathBody::ExportPath, "exportPath")}; }
};
struct EnableBody {
  bool Enable = false;
  static constexpr std::string_view TypeName = "logexport.enable";
  static constexpr auto Fields() { return std::tuple{zel::Field("Enable", &EnableBody::Enable, "enable")}; }
};

class Manager final : public route::RouteComponent {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};

  Manager() : RouteComponent(api::ComponentID) { options().source = route::SourceKind::Empty; }

 protected:
  zel::Error Routes() override {
    auto logs = Fiber->AddGroupRouter("/tessil/v1/corvane/logexport");
    auto own = Fiber->AddGroupRouter("/tessil/v1/corvane/software-log");
    if (!logs || !own) return fiberapi::ErrInvalidServer;
    logs->Put("", [this](route::Ctx& c) -> zel::Error {
      model::ReqDeviceLogExportParam body;
      if (zel::Error err = route::ParseBody(c, body)) {
        Logger()->Error("deviceLogExport BodyParser failed: %s", err.Text());
        return Fail(c, route::Failure::Failed(), err);
      }
      return Send(c, 1055, zel::Any(std::move(body)), "", route::Failure::Failed());
    });
    own->Get("progress", [this](route::Ctx& c) -> zel::Error {
      return Send(c, 1057, zel::Any(std::string()), "", route::Failure::Failed());
    });
    own->Put("", [this](route::Ctx& c) -> zel::Error {
      ExportPathBody body;
      if (zel::Error err = route::ParseBody(c, body)) {
        Logger()->Error("%v", err);
        return Fail(c, route::Failure::Failed(), err);
      }
      return Send(c, 1056, zel::Any(body.ExportPath), "", route::Failure::Failed());
    });
    own->Put("enable", [this](route::Ctx& c) -> zel::Error {
      auto name = zel::GetObjectName(this);
      if (!name.ok()) return Fail(c, route::Failure::Inline(), name.error());
      EnableBody body;
      if (zel::Error err = route::ParseBody(c, body)) return Fail(c, route::Failure::WithCode(500), err);
      return Send(c, 1064, zel::Any(body.Enable), *name, route::Failure::WithCode(500));
    });
    return {};
  }

 private:
  zel::Error Send(route::Ctx& c, uint32_t code, zel::Any data, const std::string& source, const route::Failure& failure) {
    return ExchangeAnyCode(c, code, std::move(data), source, route::Writes<model::LogExportProgress>(), failure);
  }
};

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::logexport::logexport
