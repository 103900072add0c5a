#include "corvane/common/util/conver/conver.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace corvane::util::conver {
std::string AnyToString(const std::any& v) {
  if (!v.has_value()) return "nil";
  if (auto* p = std::any_cast<std::string>(&v)) return *p;
  if (auto* p = std::any_cast<const char*>(&v)) return *p ? *p : "nil";
  if (auto* p = std::any_cast<std::string_view>(&v)) return std::string(*p);
  if (auto* p = std::any_cast<std::vector<uint8_t>>(&v)) return Convert2String(*p);
  if (auto* p = std::any_cast<zel::Error>(&v)) return Convert2String(*p);
  if (auto* p = std::any_cast<bool>(&v)) return JSON(*p);
  if (auto* p = std::any_cast<int>(&v)) return JSON(*p);
  if (auto* p = std::any_cast<int64_t>(&v)) return JSON(*p);
  if (auto* p = std::any_cast<uint32_t>(&v)) return JSON(*p);
  if (auto* p = std::any_cast<uint64_t>(&v)) return JSON(*p);
  if (auto* p = std::any_cast<double>(&v)) return JSON(*p);
  return std::string("<") + v.type().name() + ">";
}

std::string ConvertByte2String(std::string_view bytes, std::string_view charset) {
  if (charset != "GB18030") return std::string(bytes);
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in(bytes);
  std::string out(in.size() * 4 + 16, '\0');
  char* inp = in.data();
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return "";
  out.resize(out.size() - outLeft);
  return out;
}

namespace {

std::mutex g_runnerMu;
PowershellRunner g_runner;

platform::service::CommandResult RunPowershell(const std::string& command) {
  PowershellRunner runner;
  {
    std::lock_guard lock(g_runnerMu);
    runner = g_runner;
  }
  if (runner) return runner(command);
  return platform::service::RunCommand({"powershell.exe", command});
}

std::string TrimSpace(std::string s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

void SetPowershellRunner(PowershellRunner runner) {
  std::lock_guard lock(g_runnerMu);
  g_runner = std::move(runner);
}

zel::Result<std::string> CallPowershell(const std::string& command) {
  platform::service::CommandResult r = RunPowershell(command);
  std::string out = TrimSpace(ConvertByte2String(r.output, "GB18030"));
  if (r.error) return zel::Error(r.error.Text() + ": \n" + out);
  return out;
}

}  // namespace corvane::util::conver
