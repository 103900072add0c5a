// The data-center component and its store of the agent's configuration.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mirelk/common/config/config.h"
#include "mirelk/plugin/datacenter/api/datacenter.h"
#include "zel/zel.h"

namespace mirelk::datacenter {

// The store: runtime.toml at `runtimePath` and the XML files it names, each
// kept once read.
class System {
 public:
  explicit System(std::string runtimePath = "./config/runtime.toml") : runtimePath_(std::move(runtimePath)) {}

  zel::Result<config::RunTimeConfig> RuntimeConfig();
  zel::Result<config::DisableKeyConfig> DisableKeyConfig();
  zel::Result<config::ScreenConfig> ScreenConfig();
  // Writes runtime.toml through a temporary file in the same directory that
  // replaces it at once, so a failure midway leaves the old file whole. The
  // file must exist.
  zel::Error SetRuntimeConfig(const config::RunTimeConfig& cfg);

 private:
  zel::Result<config::RunTimeConfig> RuntimeLocked();
  template <class R>
  zel::Result<R> XmlLocked(std::optional<R>& kept, const std::string config::ConfigPath::*path);

  std::string runtimePath_;
  std::mutex mu_;
  std::optional<config::RunTimeConfig> runtime_;
  std::optional<config::DisableKeyConfig> disableKey_;
  std::optional<config::ScreenConfig> screen_;
};

class DataCenter final : public zel::Component, public api::DataCenter {
 public:
  explicit DataCenter(std::string runtimePath = "./config/runtime.toml") : system_(std::move(runtimePath)) {}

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

// "go.mirelk.datacenter" 0.0.1; the single instance.
extern const zel::ComponentRecord Component;

}  // namespace mirelk::datacenter
