#include "mirelk/plugin/protocolhandler/http/fiber/fiberserver/fiberserver.h"

#include <sys/stat.h>

#include "zel/json.h"

namespace mirelk::protocolhandler::http::fiber::fiberserver {

zel::Error FiberServer::Init(const zel::Any& data) {
  const auto* text = zel::AnyCast<std::string>(data);
  if (text == nullptr) return zel::Error("data is not string");
  base::Config config;
  if (zel::Error err = zel::json::Unmarshal(*text, config)) return err;
  auto httpPort = zel::GetEnv("httpPort");
  if (!httpPort.ok()) return httpPort.error();
  config.Listen = "0.0.0.0:" + *httpPort;
  config.ListenHTTPS.clear();
  config.StaticConf.clear();
  config_ = std::move(config);
  return {};
}

zel::Result<std::unique_ptr<base::AccessLog>> FiberServer::OpenAccessLog() {
  return base::AccessLog::Stdout(base::Zone::Load(base::kLogZone));
}

zel::Error FiberServer::OnRun() {
  // The pair is corvane's own; its key must not be open to every account.
  struct stat st {};
  if (::stat(api::kKeyFile, &st) == 0 && (st.st_mode & S_IROTH) != 0) {
    logger_->Warn("private key %s is readable by every user: allow corvane and the console user's group only (0640)",
                  api::kKeyFile);
  }
  return ListenTLS(config_.Listen, api::kCertFile, api::kKeyFile);
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<FiberServer>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace mirelk::protocolhandler::http::fiber::fiberserver
