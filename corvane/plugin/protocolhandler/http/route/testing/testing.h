// Helpers for the web API's tests: a temporary directory, a component
// runtime started from a zel.toml written there, an HTTP client, a
// throw-away certificate.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zel/zel.h"

namespace corvane::protocolhandler::http::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `text` to path()/name (directories made); returns the full path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// Polls `pred` every 10 ms until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One [[objects.object]] entry.
std::string Object(const std::string& componentID, const std::string& objectName,
                   const std::string& initParm = "{}");

// The shipped middleware (CORS, timing, recover) as [[objects.object]]
// entries, in the shipped order (before every route component).
std::string MiddlewareObjects();

// The web server's object (protocolhandler.http.fiber.fiberserver), its
// request log in `dir`.
std::string FiberServerObject(const TempDir& dir);

// The web server's environment for tests: ports 0 on 127.0.0.1, the static
// root `staticDir` under "/web".
void SetWebEnv(const std::string& staticDir);

// A runtime started from `objects` (and top-level `extra` TOML); stopped on
// destruction.
class Runtime {
 public:
  ~Runtime();
  zel::Error Start(const TempDir& dir, const std::string& objects, const std::string& extra = "");
  void Stop();

 private:
  std::shared_ptr<zel::IZELApplication> app_;
};

// Makes `dir` the working directory and writes the web server's certificate
// pair below it (config/common/server.crt, server.key); returns the
// certificate's path, which clients trust.
std::string EnterWorkDir(const TempDir& dir);

// "http://127.0.0.1:<port>" (or https) of the running web server's listener,
// waiting up to 5 s for it; empty when there is none.
std::string BaseURL(bool tls = false);

// Writes a self-signed certificate for 127.0.0.1 and its key (PEM).
void WriteCertificate(const std::string& certFile, const std::string& keyFile);

struct Request {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::string caFile;                // HTTPS: trust this certificate
};

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string error;  // transport failure
  // The first header of that name (any case), or "".
  std::string Header(const std::string& name) const;
  bool Has(const std::string& name) const;
};

// Sends one request (5 s time-out).
Response Send(const Request& request);
Response Get(const std::string& url, std::vector<std::string> headers = {});

}  // namespace corvane::protocolhandler::http::testing
