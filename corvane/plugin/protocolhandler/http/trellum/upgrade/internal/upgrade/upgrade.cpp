#include "corvane/plugin/protocolhandler/http/trellum/upgrade/internal/upgrade/upgrade.h"

#include "corvane/common/protocol/model/console.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/upgrade/api/upgrade.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/api/upgrade.h"

namespace corvane::protocolhandler::http::trellum::upgrade::internal {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;

Upgrade::Upgrade() : RouteComponent(api::ComponentID) {
  options().entry = route::EntryForm::CodeOnly;
  options().logger = route::LoggerKind::Named;
}

zel::Error Upgrade::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  // A failed name lookup goes to the web server; a failed command answers
  // with the reply's data and is not logged here.
  ex::Steps steps;
  steps.source = route::Failure::NoEnvelope();
  steps.parse = route::Failure::Failed(route::Failure::Data::Null);
  steps.parseLog = {"trellum upgrade parse body failed, path:%v, err:%v", ex::LogArgs::PathError};
  steps.command = route::Failure::Failed(route::Failure::Data::ReplyData);
  using route::Writes;
  g->Put("upgrade/filepath",
         ex::Handler(*this, 1007, steps, Writes<>(), ex::BodyRef<model::TrellumUpgradeFilepath>()));
  g->Get("upgrade/progress", ex::Handler(*this, 1008, steps, Writes<model::UpgradeRate>()));
  // The replies of 1009 and 1010 are the upgrade service's own records.
  namespace service = corvane::servicehandler::trellum::upgrade::api;
  g->Get("upgrade/detection", ex::Handler(*this, 1009, steps, Writes<service::DetectionStatus>()));
  g->Get("version", ex::Handler(*this, 1010, steps, Writes<service::VersionList>()));
  g->Get("fpga-file-attributes", ex::Handler(*this, 1011, steps, Writes<>()));
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::upgrade::internal
