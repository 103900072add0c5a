// The smart-screen routes under "/tessil/v1/corvane/trellum/smartscreen/":
// the window's source and layout (1000, 1001), the static pictures (1026-1031,
// subgroup "staticpicture") and the time code (1047-1054, subgroup
// "timecode"); at run also the picture directory, served read-only under
// "/static/smartscreen/staticpicture/".
#pragma once

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::smartscreen::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};

  Manager();

 protected:
  zel::Error Routes() override;

 private:
  // Publishes the picture directory of runtime.toml (nothing when it cannot
  // be read or is not set).
  void addStatic();
};

}  // namespace corvane::protocolhandler::http::trellum::smartscreen::internal
