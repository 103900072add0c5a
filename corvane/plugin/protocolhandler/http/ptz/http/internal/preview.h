// The live preview's hand-over to the stream relay.
#pragma once

#include <string>

#include "platform/web/web.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::ptz::http::internal {

// The relay's settings from the component's initParm:
// {"previewIdleCheck": 20, "previewAllowOrigins": []} (seconds between the
// idle checks; origins accepted besides the console's own network).
zel::Error ConfigurePreview(const std::string& initParm);
// Upgrades the request and relays the stream of `url` to it.
zel::Error OpenPreview(platform::web::Ctx& c, const std::string& url, const zel::LoggerPtr& logger,
                       zel::IExceptionManager* exception);
// The address without its user information, for logs.
std::string LogAddress(const std::string& url);

}  // namespace corvane::protocolhandler::http::ptz::http::internal
