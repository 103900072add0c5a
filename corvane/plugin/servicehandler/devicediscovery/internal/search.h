// The device search's wire side: the search frame that goes out every second
// per local address, and the intake of one answer datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/common/protocol/model/device.h"
#include "zel/result.h"

namespace corvane::servicehandler::devicediscovery::internal {

inline constexpr uint32_t DeviceDiscoveryCmdCode = 0x10001;
inline constexpr uint16_t BroadcastPort = 5600;
inline constexpr size_t AnswerReadSize = 1024;  // a longer datagram is cut
inline constexpr size_t AnswerHeadSize = 40;    // frame head, body head, TLV head

// The 55-byte search frame with the next sequence number.
zel::Result<std::string> SearchFrame();

// The model name the registry shows for a model ID; none for a model the
// table does not name (the device's own name stays).
std::optional<std::string_view> ModelNameOf(int64_t modelId);

// Why an answer was dropped, as the search logs it; `level` is "debug",
// "error", or empty for a drop without a log line.
struct Dropped {
  std::string level;
  std::string text;
};

// One answer datagram (already cut to AnswerReadSize) from `senderIP`: the
// device record with the sender's address and the model name of the table,
// or why it was dropped: shorter than the head, JSON that does not parse, no
// serial number, or a "virtual" serial number from any sender other than
// 127.0.0.1.
struct Intake {
  std::optional<protocol::model::Device> device;
  Dropped dropped;
};
Intake TakeAnswer(std::string_view datagram, const std::string& senderIP);

}  // namespace corvane::servicehandler::devicediscovery::internal
