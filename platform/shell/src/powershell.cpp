#include "platform/shell/powershell.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace platform::shell {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::string DecodeGb18030(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: one replacement character per byte.
    out += "\xEF\xBF\xBD";
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string FindPowerShell() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"pwsh", "powershell", "powershell.exe"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      // An empty entry stands for the working directory.
      std::string candidate =
          (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
      start = end + 1;
    }
  }
  return "";
}

std::string DecodeOutput(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeGb18030(bytes);
}

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

std::string QuotePowerShell(std::string_view text) {
  // PowerShell ends a single-quoted string at ' and at the typographic quotes
  // U+2018..U+201B; each is doubled to stand for itself.
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      std::string_view quote = text.substr(i, 3);
      out.append(quote).append(quote);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out + "'";
}

PowerShell::PowerShell(std::shared_ptr<ICommandRunner> runner, std::string program)
    : runner_(std::move(runner)),
      program_(program.empty() ? FindPowerShell() : std::move(program)) {}

Argv PowerShell::CommandArgv(const std::string& command) const {
  return {program_, "-NoLogo", "-NoProfile", "-NonInteractive", "-Command", command};
}

zel::Result<std::string> PowerShell::Call(const std::string& command) const {
  if (program_.empty()) return zel::Error(std::string(kNoPowerShellText) + ": \n");
  CommandResult r = runner_->Run(CommandArgv(command));
  std::string out = TrimSpace(DecodeOutput(r.output));
  if (r.error) return zel::Error(r.error.Text() + ": \n" + out);
  return out;
}

}  // namespace platform::shell
