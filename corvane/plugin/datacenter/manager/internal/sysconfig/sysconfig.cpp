#include "corvane/plugin/datacenter/manager/internal/sysconfig/sysconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/path/path.h"

namespace corvane::datacenter::manager::internal::sysconfig {
namespace {

namespace fileutil = corvane::util::fileutil;
namespace path = corvane::util::path;

constexpr char kRuntimeToml[] = "./config/runtime.toml";

std::string SysError(int err) { return std::strerror(err); }

// Writes all of `text` to `fd`.
zel::Error WriteAll(int fd, const std::string& text, const std::string& name) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return zel::Errorf("write %s: %s", name, SysError(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Replaces `target` (which must exist) with `text` through a temporary file
// in the same directory, so readers see the old or the new file whole.
zel::Error ReplaceFile(const std::string& target, const std::string& text) {
  const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) {
    return zel::Errorf("open run time config file err:%v",
                       zel::Errorf("open %s: %s", target, SysError(errno)));
  }
  struct stat st {};
  const mode_t mode = ::fstat(probe, &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::close(probe);

  std::string tmp = target + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return zel::Errorf("create %s: %s", tmp, SysError(errno));
  zel::Error err = WriteAll(fd, text, tmp);
  if (!err && ::fchmod(fd, mode) != 0) err = zel::Errorf("chmod %s: %s", tmp, SysError(errno));
  if (!err && ::fsync(fd) != 0) err = zel::Errorf("sync %s: %s", tmp, SysError(errno));
  if (::close(fd) != 0 && !err) err = zel::Errorf("close %s: %s", tmp, SysError(errno));
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) {
    err = zel::Errorf("rename %s: %s", tmp, SysError(errno));
  }
  if (err) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

// ---- runtime.toml ----

DravikConfig::DravikConfig(Options options) : options_(std::move(options)) {
  if (options_.projectPath.empty()) options_.projectPath = fileutil::ProjectPath();
}

std::string DravikConfig::ReadPath() const {
  return options_.projectPath + path::ReplaceSlashToPathSeparator(kRuntimeToml);
}

std::string DravikConfig::WritePath() const {
  if (options_.workDir.empty()) return kRuntimeToml;
  return options_.workDir + path::ReplaceSlashToPathSeparator(kRuntimeToml);
}

zel::Result<config::SystemConfig> DravikConfig::GetRuntimeCfg() {
  std::lock_guard lock(mu_);
  if (cached_) return *cached_;
  const std::string file = ReadPath();
  auto fail = [](const std::string& reason) {
    return zel::Error("\n\n Decode toml failed: " + reason + "\n\n");
  };
  auto bytes = fileutil::ReadFile2Bytes(file);
  if (!bytes.ok()) return fail(bytes.error().Text());
  auto decoded = config::DecodeSystemConfig(*bytes);
  if (!decoded.ok()) return fail(decoded.error().Text());
  cached_ = std::move(decoded.value());
  return *cached_;
}

zel::Error DravikConfig::SetRuntimeConfig(const zel::Any& value) {
  const auto* cfg = zel::AnyCast<config::SystemConfig>(value);
  if (cfg == nullptr) return zel::Error("SetRuntimeConfig type not match");
  return ReplaceFile(WritePath(), config::EncodeSystemConfig(*cfg));
}

// ---- Device XML files ----

DeviceFiles::DeviceFiles(Options options, DravikConfig& runtime)
    : options_(std::move(options)), runtime_(runtime) {
  if (options_.projectPath.empty()) options_.projectPath = fileutil::ProjectPath();
  if (!options_.adapters) options_.adapters = [] { return GetNetAdapterHardware(); };
}

std::string DeviceFiles::Converted(const std::string& configured) const {
  return options_.projectPath + path::ReplaceSlashToPathSeparator(configured);
}

std::string DeviceFiles::AsWritten(const std::string& configured) const {
  if (options_.workDir.empty() || configured.empty() || configured.front() == '/') {
    return configured;
  }
  return options_.workDir + "/" + configured;
}

// One file: the cached record, or the record read from the path that `path`
// gives for the runtime record. `fail` turns a runtime.toml or parse error
// into the file's own text; `fill` finishes a decoded record.
template <class T, class Path, class Fail, class Fill>
zel::Result<T> DeviceFiles::Read(std::optional<T>& cache, Path path, Fail fail, Fill fill) {
  std::lock_guard lock(mu_);
  if (cache) return *cache;
  auto runtime = runtime_.GetRuntimeCfg();
  if (!runtime.ok()) return fail(runtime.error(), true);
  zel::Result<std::string> file = path(runtime->ConfigPath);
  if (!file.ok()) return file.error();
  T rec{};
  if (zel::Error err = fileutil::ParseXMLFile(*file, rec)) return fail(err, false);
  if (zel::Error err = fill(rec)) return err;
  cache = std::move(rec);
  return *cache;
}

namespace {

// The usual error texts: "getRuntimeConfig failed: <reason>" for runtime.toml,
// `parse` filled with the parse error for the file itself.
auto Failure(const char* parse) {
  return [parse](const zel::Error& err, bool runtime) {
    if (runtime) return zel::Error("getRuntimeConfig failed: " + err.Text(), err);
    return zel::Errorf(parse, err);
  };
}

template <class T>
zel::Error NoFill(T&) {
  return {};
}

}  // namespace

zel::Result<config::KeyConfig> DeviceFiles::GetKeyConfig() {
  return Read(
      key_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return AsWritten(p.KeyConfigPath);
      },
      [](const zel::Error& err, bool runtime) {
        return runtime ? zel::Errorf("get run time config err:%w", err)
                       : zel::Errorf("parse config xml file err:%w", err);
      },
      NoFill<config::KeyConfig>);
}

zel::Result<config::LightConfig> DeviceFiles::GetLightConfig() {
  return Read(
      light_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.LightConfigPath);
      },
      Failure("parse light config failed: %w"), NoFill<config::LightConfig>);
}

zel::Result<config::ScreenConfig> DeviceFiles::GetScreenConfig() {
  return Read(
      screen_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.ScreenConfigPath);
      },
      Failure("parse xml file error:%w"), NoFill<config::ScreenConfig>);
}

zel::Result<config::TimeConfig> DeviceFiles::GetTimezoneConfig() {
  return Read(
      time_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.TimeConfigPath);
      },
      Failure("GetTimezoneConfig failed: %w"), NoFill<config::TimeConfig>);
}

zel::Result<config::TimeCodeConfig> DeviceFiles::GetTimeCodeConfig() {
  return Read(
      timeCode_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.TimeCodeConfigPath);
      },
      Failure("GetTimeCodeConfig failed: %w"), NoFill<config::TimeCodeConfig>);
}

zel::Result<config::MonitorConfig> DeviceFiles::GetMonitorConfig() {
  return Read(
      monitor_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.MonitorConfigPath);
      },
      Failure("GetMonitorConfig failed: %w"), NoFill<config::MonitorConfig>);
}

zel::Result<config::FeatureConfig> DeviceFiles::GetFeatureConfig() {
  return Read(
      feature_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        return Converted(p.FeatureConfigPath);
      },
      Failure("GetFeatureConfig failed: %w"), NoFill<config::FeatureConfig>);
}

zel::Result<config::NetworkConfig> DeviceFiles::GetNetworkConfig() {
  return Read(
      network_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        if (p.NetworkConfigPath.empty()) {
          return zel::Error(
              "GetNetworkConfig failed: not found NetworkConfigPath, NetworkConfigPath is empty");
        }
        return Converted(p.NetworkConfigPath);
      },
      Failure("parse xml file error:%w"),
      [this](config::NetworkConfig& rec) -> zel::Error {
        auto hardware = options_.adapters();
        if (!hardware.ok())
          return zel::Errorf("GetNetAdapterHardware failed: %w", hardware.error());
        GetNetworkConfigByHardware(rec.Device.Networks, *hardware);
        return {};
      });
}

zel::Result<config::AgingTestConfig> DeviceFiles::GetAgingTestConfig() {
  return Read(
      agingTest_,
      [this](const config::ConfigPath& p) -> zel::Result<std::string> {
        if (p.AgingTestConfigPath.empty()) {
          return zel::Error(
              "GetAgingTestConfig failed: not found AgingTestConfigPath, AgingTestConfigPath is "
              "empty");
        }
        return AsWritten(p.AgingTestConfigPath);
      },
      Failure("parse xml file error:%w"),
      [this](config::AgingTestConfig& rec) -> zel::Error {
        auto hardware = options_.adapters();
        if (!hardware.ok())
          return zel::Errorf("GetNetAdapterHardware failed: %w", hardware.error());
        GetNetworkConfigByHardware(rec.Device.LoopbackNet, *hardware);
        return {};
      });
}

zel::Result<std::string> DeviceFiles::GetNodeXMLPath() {
  auto runtime = runtime_.GetRuntimeCfg();
  if (!runtime.ok()) return zel::Error("getRuntimeConfig failed: " + runtime.error().Text());
  if (runtime->ConfigPath.AppConfigPath.empty()) {
    return zel::Error("GetNodeXmlPath failed: not found AppConfigPath, AppConfigPath is empty");
  }
  return runtime->ConfigPath.AppConfigPath;
}

namespace {

template <class T>
zel::Result<zel::Any> AsAny(zel::Result<T> r) {
  if (!r.ok()) return r.error();
  return zel::Any(std::move(r.value()));
}

}  // namespace

std::optional<zel::Result<zel::Any>> DeviceFiles::Get(tag::DataTag t) {
  switch (t) {
    case tag::DataCenterKeyManagerXMLConfig:
      return AsAny(GetKeyConfig());
    case tag::DataCenterLightManagerXMLConfig:
      return AsAny(GetLightConfig());
    case tag::DataCenterScreenXMLConfig:
      return AsAny(GetScreenConfig());
    case tag::DataCenterTimeXMLConfig:
      return AsAny(GetTimezoneConfig());
    case tag::DataCenterTimeCodeXMLConfig:
      return AsAny(GetTimeCodeConfig());
    case tag::DataCenterMonitorXMLConfig:
      return AsAny(GetMonitorConfig());
    case tag::DataCenterFeatureXMLConfig:
      return AsAny(GetFeatureConfig());
    case tag::DataCenterNetworkXMLConfig:
      return AsAny(GetNetworkConfig());
    case tag::DataCenterSystemConfigXMLPath:
      return AsAny(GetNodeXMLPath());
    case tag::DataCenterAgingTestXMLConfig:
      return AsAny(GetAgingTestConfig());
    default:
      return std::nullopt;
  }
}

// ---- The store ----

SystemConfigStore::SystemConfigStore(Options options)
    : logger_(zel::GetDefaultLogger()), runtime_(options), files_(options, runtime_) {}

zel::Result<zel::Any> SystemConfigStore::Get(tag::DataTag t, const api::Keys&) {
  if (t == tag::DataCenterSystemConfigRuntimeConfig) return AsAny(runtime_.GetRuntimeCfg());
  if (auto got = files_.Get(t)) return std::move(*got);
  return zel::Error("");
}

zel::Result<zel::Any> SystemConfigStore::Set(tag::DataTag t, zel::Any value, const api::Keys&) {
  logger_->Debug("user_data_operator SetData to db");
  if (t == tag::DataCenterSystemConfigRuntimeConfig) return runtime_.SetRuntimeConfig(value);
  return {};
}

zel::Error SystemConfigStore::Delete(tag::DataTag, const api::Keys&) {
  logger_->Error("non-supported");
  return {};
}

}  // namespace corvane::datacenter::manager::internal::sysconfig
