// Text helpers, query strings and multipart/form-data bodies.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>

#include "internal.h"

namespace platform::web {
namespace detail {

namespace {
// ASCII case folding, as HTTP names and tokens use it (no locale look-up).
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// AsciiLower over a whole text, eight bytes at a time: in each byte whose
// low seven bits lie in 'A'..'Z' and whose top bit is clear, bit 5 is set.
// The additions stay within their byte (at most 0x7F + 0x3F), so no byte
// sees another's carry.
void LowerAscii(char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t low = w & ~kTops;
    const uint64_t fromA = low + (0x80 - 'A') * kOnes;     // top bit: >= 'A'
    const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // top bit: > 'Z'
    const uint64_t upper = fromA & ~pastZ & ~w & kTops;
    if (upper == 0) continue;
    w |= upper >> 2;  // 0x80 >> 2 is the case bit
    std::memcpy(p, &w, 8);
  }
  for (; n > 0; ++p, --n) *p = AsciiLower(*p);
}
}  // namespace

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view s) {
  // Eight bytes at a time: a byte equal to CR or LF gives a zero byte in w ^
  // CRs or w ^ LFs, and a word has a zero byte when (x - ones) & ~x has a top
  // bit set.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  auto hasZero = [](uint64_t x) { return ((x - kOnes) & ~x & kTops) != 0; };
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (hasZero(w ^ ('\r' * kOnes)) || hasZero(w ^ ('\n' * kOnes))) return true;
  }
  for (; n > 0; ++p, --n) {
    if (*p == '\r' || *p == '\n') return true;
  }
  return false;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  LowerAscii(out.data(), out.size());
  return out;
}

std::string NormalizePath(std::string_view path) {
  std::string out;
  NormalizePathInto(out, path);
  return out;
}

void NormalizePathInto(std::string& out, std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) path = "/";
  out.assign(path);
  LowerAscii(out.data(), out.size());
}

std::string PercentDecode(std::string_view s, bool plusAsSpace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusAsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

std::string_view MimeType(std::string_view ext) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},    {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},  {"xml", "application/xml"},
      {"png", "image/png"},                  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                {"gif", "image/gif"},
      {"bmp", "image/bmp"},                  {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},               {"webp", "image/webp"},
      {"woff", "font/woff"},                 {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},                   {"otf", "font/otf"},
      {"wasm", "application/wasm"},          {"pdf", "application/pdf"},
      {"zip", "application/zip"},            {"mp4", "video/mp4"},
      {"flv", "video/x-flv"},                {"map", "application/json"},
      {"toml", "application/toml"},          {"csv", "text/csv; charset=utf-8"},
      {"form", "application/x-www-form-urlencoded"},
      {"multipart", "multipart/form-data"},
  };
  for (const auto& [e, t] : kTypes) {
    if (IEquals(e, ext)) return t;
  }
  return "application/octet-stream";
}

std::string HttpDate(std::chrono::system_clock::time_point t) { return std::string(HttpDateText(t)); }

std::string_view HttpDateText(std::chrono::system_clock::time_point t) {
  // Every answer carries the date: the text is made once a second per thread.
  thread_local std::time_t lastSecond = -1;
  thread_local std::string lastText;
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  if (tt != lastSecond) {
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    lastText.assign(buf, n);
    lastSecond = tt;
  }
  return lastText;
}

const std::string* FindHeader(const Headers& h, std::string_view name) {
  for (const auto& kv : h) {
    if (IEquals(kv.first, name)) return &kv.second;
  }
  return nullptr;
}

}  // namespace detail

Args ParseQueryString(std::string_view q) {
  Args out;
  size_t pos = 0;
  while (pos < q.size()) {
    size_t end = q.find('&', pos);
    if (end == std::string_view::npos) end = q.size();
    std::string_view item = q.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    out.emplace_back(detail::PercentDecode(key, true), detail::PercentDecode(value, true));
  }
  return out;
}

const std::string* MultipartForm::Value(std::string_view field) const {
  for (const auto& [k, v] : values) {
    if (k == field) return &v;
  }
  return nullptr;
}

const FormFile* MultipartForm::File(std::string_view field) const {
  for (const auto& f : files) {
    if (f.field == field) return &f;
  }
  return nullptr;
}

zel::Error FormFile::SaveTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return zel::Error("open " + path + ": cannot create file");
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) return zel::Error("write " + path + ": write failed");
  return {};
}

namespace {

// Value of a parameter of a Content-Disposition header (name="x"); `found`
// tells an absent parameter from an empty one.
std::string DispositionParam(std::string_view header, std::string_view name, bool& found) {
  found = false;
  size_t i = header.find(';');  // skip the disposition type
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && header[i] == ' ') ++i;
    size_t eq = header.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view key = header.substr(i, eq - i);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::string value;
    i = eq + 1;
    while (i < header.size() && header[i] == ' ') ++i;
    if (i < header.size() && header[i] == '"') {
      ++i;
      while (i < header.size() && header[i] != '"') {
        // Browsers send file names unescaped; only \" and \\ are taken as escapes.
        if (header[i] == '\\' && i + 1 < header.size() && (header[i + 1] == '"' || header[i + 1] == '\\')) ++i;
        value += header[i++];
      }
      i = header.find(';', i);
    } else {
      size_t semi = header.find(';', i);
      value = std::string(header.substr(i, (semi == std::string_view::npos ? header.size() : semi) - i));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = semi;
    }
    if (detail::IEquals(key, name)) {
      found = true;
      return value;
    }
  }
  return {};
}

}  // namespace

zel::Result<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary) {
  MultipartForm form;
  const std::string delim = "--" + std::string(boundary);
  size_t pos = body.find(delim);
  if (pos == std::string_view::npos) return zel::Error("multipart: NextPart: EOF");
  pos += delim.size();
  for (;;) {
    if (body.substr(pos, 2) == "--") return form;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return zel::Error("multipart: malformed delimiter line");
    pos += 2;
    size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string_view::npos) return zel::Error("multipart: malformed part header");
    std::string_view head = body.substr(pos, headEnd - pos);
    size_t dataStart = headEnd + 4;
    size_t next = body.find("\r\n" + delim, dataStart);
    if (next == std::string_view::npos) return zel::Error("multipart: unexpected end of body");
    std::string_view data = body.substr(dataStart, next - dataStart);
    pos = next + 2 + delim.size();

    std::string disposition, contentType;
    size_t lp = 0;
    while (lp <= head.size()) {
      size_t le = head.find("\r\n", lp);
      if (le == std::string_view::npos) le = head.size();
      std::string_view line = head.substr(lp, le - lp);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (detail::IEquals(name, "Content-Disposition")) disposition = std::string(value);
        if (detail::IEquals(name, "Content-Type")) contentType = std::string(value);
      }
      lp = le + 2;
    }
    bool hasName = false, hasFile = false;
    std::string name = DispositionParam(disposition, "name", hasName);
    std::string fileName = DispositionParam(disposition, "filename", hasFile);
    if (!hasName) continue;
    if (hasFile) {
      // Keep only the last path element of the client's file name.
      size_t slash = fileName.find_last_of("/\\");
      if (slash != std::string::npos) fileName.erase(0, slash + 1);
      form.files.push_back(FormFile{name, fileName, contentType, std::string(data)});
    } else {
      form.values.emplace_back(name, std::string(data));
    }
  }
}

}  // namespace platform::web
