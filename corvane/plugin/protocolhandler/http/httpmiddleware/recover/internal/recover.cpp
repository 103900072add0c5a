#include "corvane/plugin/protocolhandler/http/httpmiddleware/recover/internal/recover.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace corvane::protocolhandler::http::httpmiddleware::recover::internal {

std::string StackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::string out;
  char** symbols = ::backtrace_symbols(frames, n);
  if (symbols == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    out += symbols[i];
    out += '\n';
  }
  std::free(symbols);
  return out;
}

namespace {

zel::Error Recovered(platform::web::Ctx& c, const std::string& what) {
  c.Status(500);
  if (c.ResponseBody().empty()) (void)c.SendString(platform::web::StatusText(500));
  std::string line = "panic: " + what + "\n" + StackTrace() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return zel::Error(what);
}

}  // namespace

platform::web::Handler NewHandler() {
  return [](platform::web::Ctx& c) -> zel::Error {
    try {
      return c.Next();
    } catch (const std::exception& e) {
      return Recovered(c, e.what());
    } catch (...) {
      return Recovered(c, "unknown panic");
    }
  };
}

zel::Error RecoverMiddleware::OnRun() { return Fiber->AddMiddleware("/", {NewHandler()}); }

}  // namespace corvane::protocolhandler::http::httpmiddleware::recover::internal
