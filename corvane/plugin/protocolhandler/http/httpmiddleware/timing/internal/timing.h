// Request and response lines of the REST API, with a request ID, the bodies
// and the time taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "platform/web/web.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::httpmiddleware::timing::internal {

// The values of one log line (the texts stay with the caller).
struct FormatValue {
  std::string_view IP;
  std::string_view Method;
  std::string_view Path;
  int Status = 0;
  std::string_view UUID;
  std::chrono::nanoseconds Cost{0};
  std::string_view ReqBody;
  std::string_view ResBody;
};

// Appends the line:
// "\n\t[IP] [Method] [Path] [Status]\n    uuid: ...\n    cost: ...\n    requestBody: ...\n
// responseBody: ..."
void Render(std::string& out, const FormatValue& v);

// A logged body longer than this is cut (at a character boundary) and marked.
inline constexpr size_t kMaxLoggedBody = 8192;

// The text re-indented as JSON (two blanks per level, ": " after keys), or
// the empty text when it is not valid JSON. Values of members whose key names
// a secret (password, passwd, account, token, authorization, in any case and
// as part of a longer key) are written as "***". A result above `cap` bytes
// is cut and ends with "...(N bytes)".
std::string IndentBody(std::string_view text, size_t cap = kMaxLoggedBody);

// A version-4 UUID, 36 characters.
inline constexpr size_t kRequestIDSize = 36;
void WriteRequestID(char (&out)[kRequestIDSize]);
std::string NewRequestID();

// Reusable text buffers.
class BufferPool {
 public:
  std::string Get();
  void Put(std::string buffer);

 private:
  std::mutex mu_;
  std::vector<std::string> free_;
};

// Requests never logged: exact path -> method.
const std::map<std::string, std::string, std::less<>>& IgnoreURI();

// The middleware: logs "LOG_TESSIL_REQ: %v" before and "LOG_CORVANE_RESP: %v"
// after the rest of the chain for paths containing "/corvane/".
platform::web::Handler NewHandler(zel::LoggerPtr logger, std::shared_ptr<BufferPool> pool);

class TimingMiddleware final : public route::SystemOnlyComponent {
 public:
  zel::Inject<corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer> Fiber{
      this, "protocolhandler.http.fiber.fiberserver"};

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnRun() override;

 private:
  zel::LoggerPtr logger_;
  std::shared_ptr<BufferPool> bufPool_;
};

}  // namespace corvane::protocolhandler::http::httpmiddleware::timing::internal
