#include "corvane/plugin/servicehandler/trellum/mvr/report.h"

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/common/protocol/uniform/frame.h"

namespace corvane::servicehandler::trellum::mvr {

zel::Result<protocol::model::SourceTimingMcuData> TimingOfReport(const zel::IMessage& message,
                                                                 zel::ILogger& logger) {
  const auto* frame = zel::AnyCast<protocol::udp::Frame>(message.GetData());
  if (frame == nullptr || frame->RequestBody.empty()) {
    zel::Error err("handleMCUSourceTimingChange msg.GetData() is not udp.Frame");
    logger.Error("%v", err);
    return err;
  }
  protocol::model::SourceTimingMcuData timing;
  if (zel::Error err = protocol::udp::DecodeUserData(frame->RequestBody.front().Data, timing)) {
    zel::Error failed = zel::Errorf("handleMCUSourceTimingChange DecodeUserData failed, err: %+v", err);
    logger.Error("%v", failed);
    return failed;
  }
  if (timing.InterfaceID > 2) {
    zel::Error err = zel::Errorf(
        "handleMCUSourceTimingChange timing.InterfaceID is invalid, timing.InterfaceID: %d",
        timing.InterfaceID);
    logger.Error("%v", err);
    return err;
  }
  return timing;
}

zel::Error Push(protocolhandler::websocket::websocket::api::WebSocket* pusher, uint32_t tag,
                zel::json::Value data) {
  protocol::model::DataChangeWarp message;
  message.Tag = tag;
  message.Data = std::move(data);
  auto frame = protocol::uniform::Encode(message);
  if (!frame.ok()) return frame.error();
  if (pusher == nullptr) return zel::Error("no pusher");
  return pusher->Broadcast(*frame);
}

}  // namespace corvane::servicehandler::trellum::mvr
