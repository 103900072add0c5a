// Shared steps of the FPGA and MCU command sets: one request body from a
// parameter record, and the judgement of a reply.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/protocol/udp/frame.h"
#include "zel/format.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::internal {

// The request body of `code` holding `param`; an encoding failure is the
// shared item ErrEncodeFrameRequestBody with the encoder's text.
template <class T>
zel::Result<std::vector<protocol::udp::FrameRequestBody>> Body(uint32_t code, const T& param) {
  auto bodies = protocol::udp::EncodeFrameRequestBody(code, param);
  if (!bodies.ok()) {
    return protocol::response::ErrEncodeFrameRequestBody.CloneWithMsg("%s", bodies.error())
        .AsError();
  }
  return bodies;
}

// How a failed request reads: `sendFailed` takes the transport's error,
// `codeFailed` the folded error code; `logSend` and `logCode` also log them
// at error level.
struct ReplyTexts {
  std::string_view sendFailed;
  std::string_view codeFailed;
  bool logSend = false;
  bool logCode = false;
};

// The reply when the transport delivered one whose folded error code is 0.
zel::Result<protocol::udp::Frame> Checked(zel::Result<protocol::udp::Frame> reply,
                                          const ReplyTexts& texts, zel::ILogger& log);

// The transport's failure in the form `sendFailed`, logged when asked.
zel::Error SendFailed(const zel::Error& err, const ReplyTexts& texts, zel::ILogger& log);

}  // namespace corvane::hwcontroller::trellum::internal
