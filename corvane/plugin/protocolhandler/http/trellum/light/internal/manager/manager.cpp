#include "corvane/plugin/protocolhandler/http/trellum/light/internal/manager/manager.h"

#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/light/api/light.h"
#include "zel/list.h"

namespace corvane::protocolhandler::http::trellum::light::internal {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;

Manager::Manager() : RouteComponent(api::ComponentID) {}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  const auto writes = route::Writes<std::vector<model::Light>, zel::List<model::Light>>();
  const ex::LogLine failed{"request %v put failed, %v", ex::LogArgs::PathError};

  ex::Steps set;  // inline failures for the lookup and the parse
  set.command = route::Failure::Failed(route::Failure::Data::Number500);
  set.commandLog = failed;
  g->Put("peripheral/light",
         ex::Handler(*this, 1014, set, writes, ex::BodyRef<std::vector<model::Light>>()));

  ex::Steps get;
  get.sourceLog = {"get objcet name failed . error :%v"};
  get.command = route::Failure::WithCode(500);
  get.commandLog = failed;
  g->Get("peripheral/light", ex::Handler(*this, 1015, get, writes));
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::light::internal
