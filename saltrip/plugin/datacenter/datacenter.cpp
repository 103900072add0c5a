#include "saltrip/plugin/datacenter/datacenter.h"

#include "zel/config_file.h"

namespace saltrip::datacenter {

std::string api::DataTagString(DataTag tag) {
  switch (tag) {
    case SystemConfig:
      return "SystemConfig";
    case DataCenterSystemConfigRuntimeConfig:
      return "DataCenterSystemConfigRuntimeConfig";
    default:
      return "DataTag(" + std::to_string(tag) + ")";
  }
}

zel::Result<config::RunTimeConfig> System::GetRuntimeConfig() {
  std::lock_guard lock(mu_);
  if (cfgInfo_) return *cfgInfo_;
  auto text = zel::config::ReadWholeFile(path_);
  if (!text.ok()) return zel::Error("\n\n Decode toml failed: " + text.error().Text() + "\n\n");
  auto cfg = config::DecodeRunTimeConfig(*text);
  if (!cfg.ok()) return zel::Error("\n\n Decode toml failed: " + cfg.error().Text() + "\n\n");
  cfgInfo_ = *cfg;
  return *cfgInfo_;
}

zel::Reply DataCenter::HandleMessage(const zel::IMessage& message) {
  if (message.GetType() == zel::kMessageTypeSystem || message.GetType() == zel::kMessageTypeCommand) {
    return zel::Component::HandleMessage(message);
  }
  return zel::ReplyError(zel::Error("message type is not defined"));
}

zel::Error DataCenter::OnReady() {
  logger_ = zel::GetDefaultLogger();
  return {};
}

zel::Result<zel::Any> DataCenter::GetData(api::DataTag, const api::Keys&) {
  auto cfg = system_.GetRuntimeConfig();
  if (!cfg.ok()) return cfg.error();
  return zel::Any(std::move(*cfg));
}

// Nothing in the daemon writes its configuration.
zel::Result<zel::Any> DataCenter::SetData(api::DataTag, zel::Any, const api::Keys&) { return zel::Any(); }

zel::Error DataCenter::DeleteData(api::DataTag, const api::Keys&) { return {}; }

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<DataCenter>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &New};

}  // namespace saltrip::datacenter
