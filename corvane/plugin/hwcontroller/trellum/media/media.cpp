#include "corvane/plugin/hwcontroller/trellum/media/media.h"

#include "corvane/common/protocol/quorin/frame.h"

namespace corvane::hwcontroller::trellum::media {

namespace model = protocol::model;
namespace quorin = protocol::quorin;

constexpr std::string_view kLoggerName = "mediaServer";

uint16_t ControlTag(int64_t option) {
  switch (option) {
    case api::ProgramTake:
      return api::TagTake;
    case api::ProgramCut:
    case api::ProgramTBar:
      return api::TagCut;
    case api::ProgramSelected:
      return api::TagSelect;
    default:
      return 0;
  }
}

zel::Reply Manager::HandleMessage(const zel::IMessage& message) {
  switch (message.GetType()) {
    case zel::kMessageTypeSystem:
      (void)SystemMessage(message);  // its outcome is not passed on
      return zel::NoReply();
    case zel::kMessageTypeCommand:
    case zel::kMessageTypeEvent:
      return zel::NoReply();
    default:
      return zel::NoReply(zel::Error("message type is not defined"));
  }
}

zel::Error Manager::OnReady() {
  auto logger = zel::GetLogger(kLoggerName, kLoggerName);
  if (!logger.ok()) {
    zel::Error err = zel::Errorf("get logger managerr err:%s", logger.error());
    zel::DefaultLogger().Error("%v", err);
    return err;
  }
  logger_ = *logger;
  return {};
}

zel::Error Manager::Send(uint16_t tag, std::vector<uint8_t> value, const std::string& ip,
                         int64_t port) {
  if (!UDP) return zel::Error("hwcontroller.trellum.udp is not set");
  model::TLVFrame frame;
  const auto length = static_cast<uint16_t>(value.size());
  frame.Data = quorin::MakeRequestContents(
      {.Tag = tag, .Length = length, .Value = zel::Bytes(std::move(value))});
  return UDP->SendQuorinMessage(frame, model::Extra{.Port = port, .IP = ip});
}

zel::Error Manager::GetMediaServerPrograms(const std::string& ip, int64_t port) {
  if (zel::Error err = Send(api::TagProgramList, {}, ip, port)) {
    zel::Error out = zel::Errorf("get media server IP[%v] programs failed:%v", ip, err);
    Log().Error("%v", out);
    return out;
  }
  return {};
}

zel::Error Manager::ControlMediaPrograms(int64_t option, const std::string& ip, int64_t port,
                                         const std::vector<int64_t>& programIDs) {
  const uint16_t tag = ControlTag(option);
  if (tag == 0) {
    zel::Error err = zel::Errorf("illegal operation: %d", option);
    Log().Error("%v", err);
    return err;
  }
  if (programIDs.empty()) return {};
  std::vector<uint8_t> data;
  data.reserve(programIDs.size() * quorin::programIDLength);
  for (int64_t id : programIDs) {
    const auto v = static_cast<uint32_t>(id);  // the low 32 bits
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(v >> shift));
  }
  if (zel::Error err = Send(tag, std::move(data), ip, port)) {
    zel::Error out = zel::Errorf("send to media server code[%v] IP[%v]  error %v", tag, ip, err);
    Log().Error("%v", out);
    return out;
  }
  Log().Info("send to media server IP[%v] code %v success ", ip, tag);
  return {};
}

std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<Manager>();
  return one;
}

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::media
