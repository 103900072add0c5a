// The console system routes: the console's system service (date and time,
// network, key skin, power, self-checks, serial number, files, fans) and the
// MVR window, under "/tessil/v1/corvane/trellum/system" and
// "/tessil/v1/corvane/trellum/file". Each route sends one command and wraps
// the reply; the configuration-file route answers with the file itself.
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::system::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override;

 private:
  zel::Error GetNodeXML(platform::web::Ctx& c);
};

}  // namespace corvane::protocolhandler::http::trellum::system::internal
