// The system-configuration store: data tags 20000-29999, served from
// runtime.toml (tag 20001) and the device XML files (tags 20002-20011).
//
// Each file is read on its first request and then served from memory for
// the life of the process; a failed read is not kept, so the next request
// tries again. Callers get copies of the cached records. The first read of
// each file is safe against concurrent callers.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/config/system.h"
#include "corvane/plugin/datacenter/manager/internal/store.h"
#include "corvane/plugin/datacenter/manager/internal/sysconfig/adapters.h"
#include "zel/logger.h"

namespace corvane::datacenter::manager::internal::sysconfig {

namespace config = corvane::protocol::config;

struct Options {
  // The executable's directory; configured paths that begin with "./" are
  // taken from here. Empty: fileutil::ProjectPath().
  std::string projectPath;
  // The directory that paths used "as written" are relative to (the key and
  // aging-test files, and the runtime.toml that SetData rewrites). Empty: the
  // working directory, which start-up makes the executable's directory.
  std::string workDir;
  // The PC's adapter hardware for the network and aging-test files. Empty:
  // GetNetAdapterHardware over /sys/class/net.
  AdapterHardwareList adapters;
};

// runtime.toml.
class DravikConfig {
 public:
  explicit DravikConfig(Options options);

  // A copy of the cached record, reading the file first when nothing is
  // cached. "\n\n Decode toml failed: <reason>\n\n" when it cannot be read.
  zel::Result<config::SystemConfig> GetRuntimeCfg();

  // Rewrites runtime.toml from a SystemConfig value. The file is replaced
  // through a temporary file and a rename, so a write that fails part-way
  // leaves the old file whole. The cached record stays as it was: the new
  // file takes effect at the next start.
  zel::Error SetRuntimeConfig(const zel::Any& value);

  // Where the file is read from and written to.
  std::string ReadPath() const;
  std::string WritePath() const;

 private:
  Options options_;
  std::mutex mu_;
  std::optional<config::SystemConfig> cached_;
};

// The device XML files.
class DeviceFiles {
 public:
  DeviceFiles(Options options, DravikConfig& runtime);

  zel::Result<config::KeyConfig> GetKeyConfig();
  zel::Result<config::LightConfig> GetLightConfig();
  zel::Result<config::ScreenConfig> GetScreenConfig();
  zel::Result<config::TimeConfig> GetTimezoneConfig();
  zel::Result<config::TimeCodeConfig> GetTimeCodeConfig();
  zel::Result<config::MonitorConfig> GetMonitorConfig();
  zel::Result<config::FeatureConfig> GetFeatureConfig();
  zel::Result<config::NetworkConfig> GetNetworkConfig();
  zel::Result<config::AgingTestConfig> GetAgingTestConfig();
  // AppConfigPath of runtime.toml, not read.
  zel::Result<std::string> GetNodeXMLPath();

  // The record of a tag 20002-20011 as a value; nothing and false for any
  // other tag.
  std::optional<zel::Result<zel::Any>> Get(tag::DataTag tag);

 private:
  template <class T, class Path, class Fail, class Fill>
  zel::Result<T> Read(std::optional<T>& cache, Path path, Fail fail, Fill fill);

  std::string Converted(const std::string& configured) const;
  std::string AsWritten(const std::string& configured) const;

  Options options_;
  DravikConfig& runtime_;
  std::mutex mu_;
  std::optional<config::KeyConfig> key_;
  std::optional<config::LightConfig> light_;
  std::optional<config::ScreenConfig> screen_;
  std::optional<config::TimeConfig> time_;
  std::optional<config::TimeCodeConfig> timeCode_;
  std::optional<config::MonitorConfig> monitor_;
  std::optional<config::FeatureConfig> feature_;
  std::optional<config::NetworkConfig> network_;
  std::optional<config::AgingTestConfig> agingTest_;
};

class SystemConfigStore final : public IStore {
 public:
  explicit SystemConfigStore(Options options = {});

  // Tags 20001-20011; any other tag fails with an empty error text.
  zel::Result<zel::Any> Get(tag::DataTag tag, const api::Keys& keys) override;
  // Tag 20001 rewrites runtime.toml; other tags succeed and change nothing.
  zel::Result<zel::Any> Set(tag::DataTag tag, zel::Any value, const api::Keys& keys) override;
  // Logs "non-supported" and succeeds.
  zel::Error Delete(tag::DataTag tag, const api::Keys& keys) override;

  const zel::LoggerPtr& Logger() const { return logger_; }
  DravikConfig& Runtime() { return runtime_; }

 private:
  zel::LoggerPtr logger_;
  DravikConfig runtime_;
  DeviceFiles files_;
};

}  // namespace corvane::datacenter::manager::internal::sysconfig
