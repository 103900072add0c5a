#include "mirelk/plugin/datacenter/datacenter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zel/config_file.h"

namespace mirelk::datacenter {
namespace {

zel::Error OsError(const char* op, const std::string& path, int err) {
  return zel::Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

// The whole file, with Go's texts for its failures.
zel::Result<std::string> ReadFile2Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return zel::Errorf("ReadFile2Bytes Open file = %v", OsError("open", path, errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return zel::Errorf("ReadFile2Bytes ReadAll file = %v", OsError("read", path, errno));
  return s.str();
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

zel::Result<config::RunTimeConfig> System::RuntimeLocked() {
  if (runtime_) return *runtime_;
  auto text = zel::config::ReadWholeFile(runtimePath_);
  if (!text.ok()) return zel::Error("\n\n Decode toml failed: " + text.error().Text() + "\n\n");
  auto cfg = config::DecodeRunTimeConfig(*text);
  if (!cfg.ok()) return zel::Error("\n\n Decode toml failed: " + cfg.error().Text() + "\n\n");
  runtime_ = *cfg;
  return *runtime_;
}

zel::Result<config::RunTimeConfig> System::RuntimeConfig() {
  std::lock_guard lock(mu_);
  return RuntimeLocked();
}

template <class R>
zel::Result<R> System::XmlLocked(std::optional<R>& kept, const std::string config::ConfigPath::*path) {
  if (kept) return *kept;
  auto rt = RuntimeLocked();
  if (!rt.ok()) return rt.error();
  auto text = ReadFile2Bytes(rt->ConfigPath.*path);
  if (!text.ok()) return text.error();
  R rec;
  if (zel::Error err = config::UnmarshalXML(*text, rec)) return zel::Errorf("ParseXMLFile Unmarshal data = %v", err);
  kept = std::move(rec);
  return *kept;
}

zel::Result<config::DisableKeyConfig> System::DisableKeyConfig() {
  std::lock_guard lock(mu_);
  return XmlLocked(disableKey_, &config::ConfigPath::DisableKeyConfigPath);
}

zel::Result<config::ScreenConfig> System::ScreenConfig() {
  std::lock_guard lock(mu_);
  return XmlLocked(screen_, &config::ConfigPath::ScreenConfigPath);
}

zel::Error System::SetRuntimeConfig(const config::RunTimeConfig& cfg) {
  std::lock_guard lock(mu_);
  struct stat st {};
  if (::stat(runtimePath_.c_str(), &st) != 0) return OsError("open", runtimePath_, errno);
  const std::string tmp = runtimePath_ + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return OsError("open", tmp, errno);
  const bool ok = WriteAll(fd, config::EncodeRunTimeConfig(cfg)) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), runtimePath_.c_str()) != 0) {
    const int e = ok ? errno : err;
    ::unlink(tmp.c_str());
    return OsError("write", runtimePath_, e);
  }
  runtime_ = cfg;
  return {};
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

zel::Result<zel::Any> DataCenter::GetData(api::DataTag tag, const api::Keys&) {
  auto wrap = [](auto result) -> zel::Result<zel::Any> {
    if (!result.ok()) return result.error();
    return zel::Any(std::move(*result));
  };
  switch (tag) {
    case api::DataCenterSystemConfigRuntimeConfig:
      return wrap(system_.RuntimeConfig());
    case api::DataCenterKeyDisableKeyXMLConfig:
      return wrap(system_.DisableKeyConfig());
    case api::DataCenterScreenXMLConfig:
      return wrap(system_.ScreenConfig());
    default:
      return zel::Error("invalid dataTag");
  }
}

zel::Result<zel::Any> DataCenter::SetData(api::DataTag tag, zel::Any value, const api::Keys&) {
  logger_->Debug("user_data_operator SetData to db");
  if (tag != api::DataCenterSystemConfigRuntimeConfig) return zel::Any();
  const auto* cfg = zel::AnyCast<config::RunTimeConfig>(value);
  if (cfg == nullptr) return zel::Error("SetRuntimeConfig type not match");
  if (zel::Error err = system_.SetRuntimeConfig(*cfg)) return err;
  return zel::Any();
}

zel::Error DataCenter::DeleteData(api::DataTag, const api::Keys&) { return {}; }

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<DataCenter>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &New};

}  // namespace mirelk::datacenter
