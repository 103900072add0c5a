// The daemon's data-center component and its configuration store.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "saltrip/common/config/config.h"
#include "saltrip/plugin/datacenter/api/datacenter.h"
#include "zel/zel.h"

namespace saltrip::datacenter {

// runtime.toml at `path`, kept after the first successful read; reading and
// keeping happen under one lock.
class System {
 public:
  explicit System(std::string path = "./config/runtime.toml") : path_(std::move(path)) {}
  zel::Result<config::RunTimeConfig> GetRuntimeConfig();

 private:
  std::string path_;
  std::mutex mu_;
  std::optional<config::RunTimeConfig> cfgInfo_;
};

class DataCenter final : public zel::Component, public api::DataCenter {
 public:
  explicit DataCenter(std::string path = "./config/runtime.toml") : system_(std::move(path)) {}

  zel::Reply HandleMessage(const zel::IMessage& message) override;
  zel::Result<zel::Any> GetData(api::DataTag tag, const api::Keys& keys = {}) override;
  zel::Result<zel::Any> SetData(api::DataTag tag, zel::Any value, const api::Keys& keys = {}) override;
  zel::Error DeleteData(api::DataTag tag, const api::Keys& keys = {}) override;

 protected:
  zel::Error OnReady() override;

 private:
  System system_;
  zel::LoggerPtr logger_ = zel::GetDefaultLogger();
};

// "go.saltrip.datacenter" 0.0.1; the single instance.
extern const zel::ComponentRecord Component;

}  // namespace saltrip::datacenter
