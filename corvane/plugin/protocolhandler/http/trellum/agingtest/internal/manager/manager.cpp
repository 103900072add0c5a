#include "corvane/plugin/protocolhandler/http/trellum/agingtest/internal/manager/manager.h"

#include <cstdint>
#include <tuple>

#include "corvane/common/protocol/model/console.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/agingtest/api/agingtest.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "zel/record.h"

namespace corvane::protocolhandler::http::trellum::agingtest::internal {

namespace {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;

// The query of "result"; its parameter's name is matched without regard to
// case.
struct resultQuery {
  int64_t OperationType = 0;
  bool operator==(const resultQuery&) const = default;
  static constexpr std::string_view TypeName = "struct { OperationType int }";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("OperationType", &resultQuery::OperationType, "operationType")};
  }
};

zel::Result<ex::Parsed> ParseResultQuery(platform::web::Ctx& c) {
  resultQuery q;
  if (zel::Error err = route::FillFromTexts(c.QueryArgs(), q, false)) return err;
  return ex::Parsed{zel::Any(q.OperationType), nullptr};
}

}  // namespace

Manager::Manager() : RouteComponent(api::ComponentID) {}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/agingtest/");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  ex::Steps steps;  // inline failures for the lookup and the parse
  steps.parseLog = {"BodyParser err %v"};
  steps.command = route::Failure::Failed(route::Failure::Data::ReplyMessage);
  g->Put("notify",
         ex::Handler(*this, 1104, steps, route::Writes<>(), ex::Body<model::AgingTest>()));
  g->Get("result", ex::Handler(*this, 1103, steps, route::Writes<model::AgingTestResult>(),
                               ParseResultQuery));
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::agingtest::internal
