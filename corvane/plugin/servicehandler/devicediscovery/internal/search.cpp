#include "corvane/plugin/servicehandler/devicediscovery/internal/search.h"

#include "corvane/common/protocol/uniform/frame.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::devicediscovery::internal {

namespace uniform = corvane::protocol::uniform;

zel::Result<std::string> SearchFrame() {
  static constexpr std::string_view kUserData = "{searchInfo:[]}";  // the key is not quoted
  const auto* user = reinterpret_cast<const uint8_t*>(kUserData.data());
  uniform::Bytes tlv = uniform::MakeTLVRequestBody(DeviceDiscoveryCmdCode, 0, static_cast<uint16_t>(kUserData.size()),
                                                   uniform::ByteView(user, kUserData.size()));
  uniform::Bytes body = uniform::MakeFrameBody(tlv, 1, 0);
  auto frame = uniform::MakeUniformData(body);
  if (!frame.ok()) return frame.error();
  return std::string(frame->begin(), frame->end());
}

std::optional<std::string_view> ModelNameOf(int64_t modelId) {
  switch (modelId) {
    case 5141: return "KR26VEX";
    case 28942: return "K71";
    case 28943: return "K72";
    case 28944: return "T82";
    case 28945: return "T81";
    case 29974: return "E7";
    case 29975: return "G57";
    default: return std::nullopt;
  }
}

Intake TakeAnswer(std::string_view datagram, const std::string& senderIP) {
  Intake in;
  if (datagram.size() > AnswerReadSize) datagram = datagram.substr(0, AnswerReadSize);
  if (datagram.size() < AnswerHeadSize) {
    in.dropped = {"", "short answer"};  // dropped without a log line
    return in;
  }
  protocol::model::Device d;
  if (auto err = zel::json::Unmarshal(datagram.substr(AnswerHeadSize), d)) {
    in.dropped = {"error", zel::Format("json Unmarshal failed, err: %s", err.Text())};
    return in;
  }
  d.IP = senderIP;
  if (d.SN.empty()) {
    in.dropped = {"debug", "device is invalid, SN is null!"};
    return in;
  }
  if (d.SN.starts_with("virtual") && senderIP != "127.0.0.1") {
    in.dropped = {"debug", zel::Format("no need to be online, for virtual device sn:%v, ip:%v", d.SN, senderIP)};
    return in;
  }
  if (auto name = ModelNameOf(d.ModelID)) d.ModelName = std::string(*name);
  in.device = std::move(d);
  return in;
}

}  // namespace corvane::servicehandler::devicediscovery::internal
