#include "corvane/plugin/protocolhandler/http/project/project/project.h"

#include <memory>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/protocolhandler/http/project/project/api/project.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::project::project {

namespace route = corvane::protocolhandler::http::route;
namespace fiberapi = corvane::protocolhandler::http::fiber::fiberserver::api;
namespace model = corvane::protocol::model;
using Ids = std::vector<std::string>;

namespace {

class Manager final : public route::RouteComponent {
 public:
  Manager() : RouteComponent(api::ComponentID) { options().source = route::SourceKind::Kept; }

 protected:
  zel::Error Routes() override {
    auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/project/");
    if (!g) return fiberapi::ErrInvalidServer;
    g->Post("", Set<model::ProjectInfo>("", 1084));
    g->Put("", Set<model::ProjectInfo>("", 1085));
    g->Delete("", Set<Ids>("", 1086));
    g->Post("import", Set<model::ReqImportProjectParam>("import", 1087));
    g->Put("export", Set<model::ReqExportProjectParam>("export", 1088));
    g->Delete("export", Send("export", 1089, "request %v put failed, %v"));
    g->Get("progress", Send("progress", 1090, "request %v get failed, %v"));
    return {};
  }

 private:
  static route::DataWriter Writer() { return route::Writes<model::ProjectInfo, model::ProjectProgress, Ids>(); }

  // The body parsed into a fresh T, sent with the own name as source.
  template <class T>
  platform::web::Handler Set(std::string path, uint32_t code) {
    return [this, path, code](route::Ctx& c) -> zel::Error {
      T body{};
      if (zel::Error err = route::ParseBody(c, body)) {
        Logger()->Error("request parse body failed: %s", err);
        return Fail(c, route::Failure::Failed(), err);
      }
      return Exchange(c, path, code, zel::Any(std::move(body)), "request %v put failed, %v");
    };
  }
  // No request data.
  platform::web::Handler Send(std::string path, uint32_t code, std::string log) {
    return [this, path, code, log](route::Ctx& c) -> zel::Error {
      return Exchange(c, path, code, zel::Any(std::string()), log);
    };
  }
  zel::Error Exchange(route::Ctx& c, const std::string& path, uint32_t code, zel::Any data, const std::string& log) {
    auto source = Source();
    if (!source.ok()) return Fail(c, route::Failure::Failed(), source.error());
    return ExchangeAnyCode(c, code, std::move(data), *source, Writer(), route::Failure::Failed(),
                           [&](const zel::Error& err) { Logger()->Error(log, path, err); });
  }
};

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::project::project
