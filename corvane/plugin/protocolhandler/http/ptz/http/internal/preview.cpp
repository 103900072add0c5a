#include "corvane/plugin/protocolhandler/http/ptz/http/internal/preview.h"

#include "pellum/stream/rtsp.h"
#include "pellum/stream/stream.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::ptz::http::internal {

namespace {

struct PreviewParm {
  int64_t previewIdleCheck = 20;
  zel::List<std::string> previewAllowOrigins;
  static constexpr std::string_view TypeName = "ptz.previewParm";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("previewIdleCheck", &PreviewParm::previewIdleCheck, "previewIdleCheck"),
                      zel::Field("previewAllowOrigins", &PreviewParm::previewAllowOrigins,
                                 "previewAllowOrigins")};
  }
};

}  // namespace

zel::Error ConfigurePreview(const std::string& initParm) {
  PreviewParm parm;
  if (!initParm.empty()) {
    if (zel::Error err = zel::json::Unmarshal(initParm, parm)) return err;
  }
  pellum::stream::Settings s;
  if (parm.previewIdleCheck > 0) s.idleTick = std::chrono::seconds(parm.previewIdleCheck);
  s.allowOrigins.assign(parm.previewAllowOrigins.begin(), parm.previewAllowOrigins.end());
  pellum::stream::Manager::Configure(s);
  return {};
}

zel::Error OpenPreview(platform::web::Ctx& c, const std::string& url, const zel::LoggerPtr& logger,
                       zel::IExceptionManager* exception) {
  return pellum::stream::Manager::GetInstance(logger, exception).OpenStream(c, url);
}

std::string LogAddress(const std::string& url) { return pellum::stream::rtsp::Scrub(url); }

}  // namespace corvane::protocolhandler::http::ptz::http::internal
