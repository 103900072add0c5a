// The media routes under "/tessil/v1/corvane/media/": the media servers with
// their programs (1078, from the query string), deleting servers (1079),
// playing the picked program (1080), and binding programs to panel keys
// (1082, 1083, answered by the keyboard command service).
#pragma once

#include <string_view>

#include "corvane/common/protocol/model/media.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::media::internal {

// The query of the server list: "limit" (default 100), "page" (default 1),
// "serverId" (taken when above 0), "state" (default 0), "ip" and "name";
// a number that does not parse keeps its default.
corvane::protocol::model::MediaServerQuery ParseQueryCondition(const platform::web::Ctx& c);

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override;
};

}  // namespace corvane::protocolhandler::http::trellum::media::internal
