// The web-server component: owns the application object, the access log and
// the two listener tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "platform/accesslog/access_log.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::fiber::fiberserver::internal {

using platform::accesslog::AccessLog;
using platform::accesslog::kLogZone;
using platform::accesslog::Zone;

struct StaticConf {
  std::string StaticPath;  // the directory served
  std::string StaticURL;   // the URL prefix it is served under
  bool operator==(const StaticConf&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("StaticPath", &StaticConf::StaticPath, "staticPath"),
        zel::Field("StaticURL", &StaticConf::StaticURL, "staticURL"),
    };
  }
};

// The component's initParm. Listen, ListenHTTPS and StaticConf are always
// replaced from the environment store at object init.
struct Config {
  std::string Listen;
  std::string ListenHTTPS;
  int64_t ReadTimeOut = 0;   // kept, not used
  int64_t WriteTimeOut = 0;  // kept, not used
  std::vector<internal::StaticConf> StaticConf;
  bool Debug = false;          // print the route table as a listener starts
  int64_t BodyLimit = 0;       // MiB; 0: 4 MiB
  std::string RequestLogPath;  // access-log file, required
  // The access log rotates at this many bytes (0: never), keeping this many old files.
  int64_t RequestLogMaxSize = 10485760;
  int64_t RequestLogMaxBackups = 5;
  // Threads and connection rules; 0 takes the default, a time-out below 0 is none.
  int64_t IOThreads = 0;       // network I/O threads; 0: one per core
  int64_t HandlerThreads = 0;  // threads taking over from blocked handlers; 0: 16 per core, >= 64
  int64_t HeadTimeout = 0;     // s for a request head to come complete; 0: 30
  int64_t IdleTimeout = 0;     // s a keep-alive connection may idle; 0: 120
  int64_t MaxConns = 0;        // open HTTP connections at most; 0: 4096 (less under a lower descriptor limit)
  bool operator==(const Config&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Listen", &Config::Listen, "listen"),
        zel::Field("ListenHTTPS", &Config::ListenHTTPS, "listenHttps"),
        zel::Field("ReadTimeOut", &Config::ReadTimeOut, "readTimeOut"),
        zel::Field("WriteTimeOut", &Config::WriteTimeOut, "writeTimeOut"),
        zel::Field("StaticConf", &Config::StaticConf, "static"),
        zel::Field("Debug", &Config::Debug, "debug"),
        zel::Field("BodyLimit", &Config::BodyLimit, "bodyLimit"),
        zel::Field("RequestLogPath", &Config::RequestLogPath, "requestLogPath"),
        zel::Field("RequestLogMaxSize", &Config::RequestLogMaxSize, "requestLogMaxSize"),
        zel::Field("RequestLogMaxBackups", &Config::RequestLogMaxBackups, "requestLogMaxBackups"),
        zel::Field("IOThreads", &Config::IOThreads, "ioThreads"),
        zel::Field("HandlerThreads", &Config::HandlerThreads, "handlerThreads"),
        zel::Field("HeadTimeout", &Config::HeadTimeout, "headTimeout"),
        zel::Field("IdleTimeout", &Config::IdleTimeout, "idleTimeout"),
        zel::Field("MaxConns", &Config::MaxConns, "maxConns"),
    };
  }
};

// The certificate pair of the HTTPS listener, relative to the working directory.
inline constexpr const char* kCertFile = "config/common/server.crt";
inline constexpr const char* kKeyFile = "config/common/server.key";

// The web application's settings from the initParm.
platform::web::Config WebConfig(const Config& config);

// Ends the process after a listener failed: the fatal line naming the
// component, the loggers terminated, exit status -1 (255).
[[noreturn]] void EndAfterListenFailure(zel::ILogger& logger, std::string_view componentID,
                                        const std::string& address, const zel::Error& err);

// The main program's web server. Another program's web server derives from
// it and changes its configuration, access log and listeners (Init,
// OpenAccessLog, OnRun); the routes and the listener tasks stay.
class FiberServer : public route::SystemOnlyComponent, public api::FiberServer {
 public:
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  FiberServer() = default;
  ~FiberServer() override;

  std::optional<api::RouteGroup> AddGroupRouter(std::string_view prefix,
                                                std::vector<api::Handler> handlers = {}) override;
  zel::Error AddMiddleware(std::string_view prefix, std::vector<api::Handler> handlers) override;
  zel::Error AddRouter(const api::Method& method, std::string_view path,
                       std::vector<api::Handler> handlers) override;
  zel::Error AddStatic(std::string_view prefix, const std::string& dir,
                       std::optional<api::StaticOptions> options) override;
  zel::Error Listen(const std::string& address) override;
  zel::Error ListenTLS(const std::string& address, const std::string& certFile,
                       const std::string& keyFile) override;
  zel::Error Shutdown() override;

  const Config& GetConfig() const { return config_; }
  // The port a listener bound (HTTPS when `tls`), waiting up to `wait` for it.
  std::optional<uint16_t> BoundPort(bool tls, std::chrono::milliseconds wait) const;

 protected:
  // `componentID` names the component's logger and its fatal line.
  explicit FiberServer(std::string_view componentID) : componentID_(componentID) {}

  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnShutdown() override;
  // Object init: the initParm text into config_.
  virtual zel::Error Init(const zel::Any& data);
  // At ready, after the application is built: the access log (corvane's
  // request-log file).
  virtual zel::Result<std::unique_ptr<AccessLog>> OpenAccessLog();

  Config config_;
  zel::LoggerPtr logger_;

 private:
  zel::Error StartListener(const std::string& address, std::optional<platform::web::TlsFiles> tls);
  void ListenTask(const std::string& address, const std::optional<platform::web::TlsFiles>& tls);

  std::string_view componentID_ = api::ComponentID;
  std::unique_ptr<platform::web::App> server_;
  std::unique_ptr<AccessLog> accessLog_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<uint16_t> httpPort_;
  std::optional<uint16_t> httpsPort_;
  bool shutdown_ = false;
  int running_ = 0;
};

}  // namespace corvane::protocolhandler::http::fiber::fiberserver::internal
