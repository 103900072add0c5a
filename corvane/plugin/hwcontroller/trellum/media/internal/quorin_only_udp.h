// Tests: the UDP component as far as the media component uses it, its
// media-server sending slot; requests to the processors fail.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"

namespace corvane::hwcontroller::trellum::media::internal {

class QuorinOnlyUDP final : public udp::api::IUDPHandler {
 public:
  using Send =
      std::function<zel::Error(const protocol::model::TLVFrame&, const protocol::model::Extra&)>;
  explicit QuorinOnlyUDP(Send send) : send_(std::move(send)) {}

  using udp::api::IUDPHandler::SendMessage;
  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header&, std::vector<protocol::udp::FrameRequestBody>,
      const std::vector<protocol::model::McuConnMechanism>&) override {
    return zel::Error("not the transport");
  }
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame& frame,
                               const protocol::model::Extra& extra) override {
    return send_(frame, extra);
  }

 private:
  Send send_;
};

}  // namespace corvane::hwcontroller::trellum::media::internal
