#include "corvane/plugin/hwcontroller/trellum/internal/request.h"

namespace corvane::hwcontroller::trellum::internal {

zel::Error SendFailed(const zel::Error& err, const ReplyTexts& texts, zel::ILogger& log) {
  zel::Error failed = zel::Errorf(texts.sendFailed, err);
  if (texts.logSend) log.Error("%v", failed);
  return failed;
}

zel::Result<protocol::udp::Frame> Checked(zel::Result<protocol::udp::Frame> reply,
                                          const ReplyTexts& texts, zel::ILogger& log) {
  if (!reply.ok()) return SendFailed(reply.error(), texts, log);
  if (uint16_t code = protocol::udp::GetErrorCode(*reply); code != 0) {
    zel::Error failed = zel::Errorf(texts.codeFailed, code);
    if (texts.logCode) log.Error("%v", failed);
    return failed;
  }
  return reply;
}

}  // namespace corvane::hwcontroller::trellum::internal
