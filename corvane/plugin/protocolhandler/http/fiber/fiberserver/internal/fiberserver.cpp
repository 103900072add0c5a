#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/internal/fiberserver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "zel/json.h"

namespace corvane::protocolhandler::http::fiber::fiberserver::internal {

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Host of both listeners. The environment value "listenHost" replaces it
// (tests listen on 127.0.0.1 only).
std::string ListenHost() {
  auto host = zel::GetEnv("listenHost");
  return host.ok() && !host->empty() ? *host : std::string("0.0.0.0");
}

}  // namespace

platform::web::Config WebConfig(const Config& config) {
  platform::web::Config web;
  web.printRoutes = config.Debug;
  if (config.BodyLimit > 0) web.bodyLimit = static_cast<size_t>(config.BodyLimit * kMiB);
  if (config.IOThreads > 0) web.ioThreads = static_cast<int>(std::min<int64_t>(config.IOThreads, 1024));
  if (config.HandlerThreads > 0) web.maxWorkers = static_cast<size_t>(config.HandlerThreads);
  auto seconds = [](int64_t value, std::chrono::milliseconds& out) {
    if (value > 0) out = std::chrono::seconds(value);
    if (value < 0) out = std::chrono::milliseconds(0);
  };
  seconds(config.HeadTimeout, web.headTimeout);
  seconds(config.IdleTimeout, web.idleTimeout);
  if (config.MaxConns > 0) web.maxConnections = static_cast<size_t>(config.MaxConns);
  return web;
}

void EndAfterListenFailure(zel::ILogger& logger, std::string_view componentID,
                           const std::string& address, const zel::Error& err) {
  logger.Fatal("componentID=%s Listen %v failed:%v\n", componentID, address, err);
  zel::TerminateLoggers();
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads are still serving: end at once, without running the
  // process's static destructors under their feet.
  ::_exit(-1);
}

FiberServer::~FiberServer() {
  (void)Shutdown();
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(5), [this] { return running_ == 0; });
}

zel::Reply FiberServer::SystemMessage(const zel::IMessage& message) {
  if (message.GetCode() == zel::kSystemInit) return zel::NoReply(Init(message.GetData()));
  return route::SystemOnlyComponent::SystemMessage(message);
}

zel::Error FiberServer::Init(const zel::Any& data) {
  const auto* text = zel::AnyCast<std::string>(data);
  if (text == nullptr) return zel::Error("data is not string");
  Config config;
  if (zel::Error err = zel::json::Unmarshal(*text, config)) return err;
  auto httpPort = zel::GetEnv("httpPort");
  if (!httpPort.ok()) return httpPort.error();
  auto httpsPort = zel::GetEnv("httpsPort");
  if (!httpsPort.ok()) return httpsPort.error();
  auto staticPath = zel::GetEnv("static");
  if (!staticPath.ok()) return staticPath.error();
  auto staticURL = zel::GetEnv("staticurl");
  if (!staticURL.ok()) return staticURL.error();
  const std::string host = ListenHost();
  config.Listen = host + ":" + *httpPort;
  config.ListenHTTPS = host + ":" + *httpsPort;
  config.StaticConf = {internal::StaticConf{*staticPath, *staticURL}};
  config_ = std::move(config);
  return {};
}

zel::Error FiberServer::OnReady() {
  server_ = std::make_unique<platform::web::App>(WebConfig(config_));

  auto name = zel::GetObjectName(this);
  if (!name.ok()) return name.error();
  auto logger = zel::GetLogger(componentID_, *name);
  if (!logger.ok()) return logger.error();
  logger_ = *logger;

  auto log = OpenAccessLog();
  if (!log.ok()) return log.error();
  accessLog_ = std::move(log).value();
  server_->Use("/", accessLog_->Handler());
  return {};
}

zel::Result<std::unique_ptr<AccessLog>> FiberServer::OpenAccessLog() {
  auto log = AccessLog::Open(config_.RequestLogPath, Zone::Load(kLogZone), config_.RequestLogMaxSize,
                             config_.RequestLogMaxBackups);
  if (!log.ok()) logger_->Error("failed to open request log");
  return log;
}

zel::Error FiberServer::OnRun() {
  for (const auto& s : config_.StaticConf) (void)AddStatic(s.StaticURL, s.StaticPath, std::nullopt);
  if (zel::Error err = Listen(config_.Listen)) logger_->Error("Listen http err ,err =%v", err);
  return ListenTLS(config_.ListenHTTPS, kCertFile, kKeyFile);
}

zel::Error FiberServer::OnShutdown() {
  (void)Shutdown();
  return {};
}

std::optional<api::RouteGroup> FiberServer::AddGroupRouter(std::string_view prefix,
                                                           std::vector<api::Handler> handlers) {
  if (!server_) return std::nullopt;
  return server_->Group(prefix, std::move(handlers));
}

zel::Error FiberServer::AddMiddleware(std::string_view prefix, std::vector<api::Handler> handlers) {
  if (!server_) return api::ErrInvalidServer;
  for (auto& h : handlers) server_->Use(prefix, std::move(h));
  return {};
}

zel::Error FiberServer::AddRouter(const api::Method& method, std::string_view path,
                                  std::vector<api::Handler> handlers) {
  if (!server_) return api::ErrInvalidServer;
  // Several handlers of one route: each passes on to the next with Next().
  for (auto& h : handlers) server_->Add(method, path, std::move(h));
  return {};
}

zel::Error FiberServer::AddStatic(std::string_view prefix, const std::string& dir,
                                  std::optional<api::StaticOptions> options) {
  if (!server_) return api::ErrInvalidServer;
  server_->Static(prefix, dir, options.value_or(api::StaticOptions{}));
  return {};
}

zel::Error FiberServer::Listen(const std::string& address) {
  return StartListener(address, std::nullopt);
}

zel::Error FiberServer::ListenTLS(const std::string& address, const std::string& certFile,
                                  const std::string& keyFile) {
  return StartListener(address, platform::web::TlsFiles{certFile, keyFile});
}

zel::Error FiberServer::StartListener(const std::string& address,
                                      std::optional<platform::web::TlsFiles> tls) {
  if (!server_) return api::ErrInvalidServer;
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  zel::Error err =
      Exception->Start([this, address, tls = std::move(tls)] { ListenTask(address, tls); });
  if (err) {
    std::lock_guard lock(mu_);
    --running_;
    cv_.notify_all();
  }
  return err;
}

void FiberServer::ListenTask(const std::string& address,
                             const std::optional<platform::web::TlsFiles>& tls) {
  auto port = server_->Bind(address, tls);
  std::unique_lock lock(mu_);
  if (!port.ok()) {
    // A listener whose start comes after the shutdown has nothing to serve.
    if (!shutdown_) EndAfterListenFailure(*logger_, componentID_, address, port.error());
    --running_;
    cv_.notify_all();
    return;
  }
  (tls ? httpsPort_ : httpPort_) = *port;
  cv_.notify_all();
  // The listener serves until the application shuts down.
  cv_.wait(lock, [this] { return shutdown_; });
  --running_;
  cv_.notify_all();
}

zel::Error FiberServer::Shutdown() {
  {
    // First, so that a listener still starting takes its failure for the
    // shutdown it is.
    std::lock_guard lock(mu_);
    shutdown_ = true;
  }
  cv_.notify_all();
  return server_ ? server_->Shutdown() : zel::Error();
}

std::optional<uint16_t> FiberServer::BoundPort(bool tls, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mu_);
  const auto& port = tls ? httpsPort_ : httpPort_;
  cv_.wait_for(lock, wait, [&] { return port.has_value(); });
  return port;
}

}  // namespace corvane::protocolhandler::http::fiber::fiberserver::internal
