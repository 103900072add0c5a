#include "corvane/plugin/protocolhandler/http/trellum/media/internal/manager/manager.h"

#include <charconv>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/media/api/media.h"
#include "zel/list.h"

namespace corvane::protocolhandler::http::trellum::media::internal {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;

namespace {

// The program-play body.
struct PlayType {
  int64_t Type = 0;
  bool operator==(const PlayType&) const = default;
  static constexpr std::string_view TypeName = "media.PlayType";
  static constexpr auto Fields() { return std::tuple{zel::Field("Type", &PlayType::Type, "type")}; }
};

void IntQuery(const platform::web::Ctx& c, std::string_view key, int64_t& out) {
  const std::string text = c.Query(key);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) out = v;
}

}  // namespace

model::MediaServerQuery ParseQueryCondition(const platform::web::Ctx& c) {
  model::MediaServerQuery q;
  q.Limit = 100;
  q.Page = 1;
  IntQuery(c, "limit", q.Limit);
  IntQuery(c, "page", q.Page);
  int64_t server = 0;
  IntQuery(c, "serverId", server);
  if (server > 0) q.MediaBase.ServerID = server;
  IntQuery(c, "state", q.MediaBase.State);
  q.MediaBase.IP = c.Query("ip");
  q.MediaBase.Name = c.Query("name");
  return q;
}

Manager::Manager() : RouteComponent(api::ComponentID) {
  options().entry = route::EntryForm::Plain;
  options().logger = route::LoggerKind::Named;
  options().loggerName = "mediaServer";
}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/media/");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  const auto writes = route::Writes<model::MediaServerList>();

  ex::Steps get;
  get.source = route::Failure::Failed(route::Failure::Data::EmptyObject);
  get.sourceLog = {"get data object failed, command: %v,err:%v", ex::LogArgs::CodeError};
  get.command = route::Failure::Failed(route::Failure::Data::EmptyObject);
  get.commandLog = {"request get failed, %v"};
  const ex::Parser query = [](platform::web::Ctx& c) -> zel::Result<ex::Parsed> {
    return ex::Parsed{zel::Any(ParseQueryCondition(c)), nullptr};
  };
  g->Get("list-thumb", ex::Handler(*this, 1078, get, writes, query));
  g->Get("list-detail", ex::Handler(*this, 1078, get, writes, query));

  ex::Steps set;
  set.source = route::Failure::WithCode(500);
  set.sourceLog = {"setData get object failed, command :%v  err:%v", ex::LogArgs::CodeError};
  set.parse = route::Failure::WithCode(4);
  set.parseLog = {"request parse body failed, %v"};
  set.command = route::Failure::WithReplyCode();
  set.commandLog = {"request put failed, %v"};
  g->Delete("media-delete", ex::Handler(*this, 1079, set, writes, ex::Body<std::vector<int64_t>>()));
  g->Put("program-play", ex::Handler(*this, 1080, set, writes,
                                     ex::BodyMember<PlayType>([](const PlayType& p) { return p.Type; })));
  g->Put("key-bind",
         ex::Handler(*this, 1082, set, writes, ex::Body<std::vector<model::MediaProgramBind>>()));
  g->Put("key-unbind",
         ex::Handler(*this, 1083, set, writes, ex::Body<std::vector<model::MediaProgramBind>>()));
  return {};
}

}  // namespace corvane::protocolhandler::http::trellum::media::internal
