#include "corvane/plugin/protocolhandler/http/trellum/kvm/internal/manager/manager.h"

#include <vector>

#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/kvm/api/kvm.h"
#include "zel/list.h"

namespace corvane::protocolhandler::http::trellum::kvm::internal {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;

Manager::Manager() : RouteComponent(api::ComponentID) {}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/media");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  const auto writes = route::Writes<model::KVMPreset, std::vector<model::KVMPreset>,
                                    zel::List<model::KVMPreset>, model::MediaKeyState>();

  ex::Steps set;
  set.source = route::Failure::WithCode(500);
  set.sourceLog = {"setData get object failed, command :%v  err:%v", ex::LogArgs::CodeError};
  set.parse = route::Failure::WithCode(4);
  set.parseLog = {"request %v parse body failed, %v", ex::LogArgs::PathError};
  set.command = route::Failure::WithReplyCode();
  set.commandLog = {"request %v put failed, %v", ex::LogArgs::PathError};
  g->Post("kvm-preset", ex::Handler(*this, 1092, set, writes, ex::Body<model::KVMPreset>()));
  g->Put("kvm-preset", ex::Handler(*this, 1093, set, writes, ex::Body<model::KVMPreset>()));
  g->Delete("kvm-preset", ex::Handler(*this, 1094, set, writes, ex::Body<std::vector<int64_t>>()));

  ex::Steps get;
  get.source = route::Failure::Failed(route::Failure::Data::EmptyObject);
  get.sourceLog = {"get data object failed, command: %v,err:%v", ex::LogArgs::CodeError};
  get.command = route::Failure::Failed(route::Failure::Data::EmptyObject);
  get.commandLog = {"request %v get failed, %v", ex::LogArgs::PathError};
  g->Get("kvm-preset", ex::Handler(*this, 1095, get, writes, ex::Value(std::string())));

  g->Put("kvm-preset-active",
         ex::Handler(*this, 1096, set, writes, ex::Body<model::ActiveKVMPresetDto>()));
  g->Get("media-state", ex::Handler(*this, 1098, get, writes, ex::Value(std::string())));
  g->Put("media-onOff", ex::Handler(*this, 1097, set, writes));
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::kvm::internal
