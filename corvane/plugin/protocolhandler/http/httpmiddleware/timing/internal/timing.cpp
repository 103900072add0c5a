#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/internal/timing.h"

#include <cctype>
#include <charconv>
#include <random>

#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/api/timing.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::httpmiddleware::timing::internal {

namespace {

bool IsSecretKey(std::string_view rawKey) {
  std::string k(rawKey);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word : {"password", "passwd", "account", "token", "authorization"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  return false;
}

// Re-indents JSON text that is known to be valid.
class Indenter {
 public:
  explicit Indenter(std::string_view s) : s_(s) {}

  std::string Run() {
    Space();
    Value(0, false);
    out_.append(s_.substr(i_));  // trailing blanks stay, as they came
    return std::move(out_);
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  void Newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }
  // The string token starting at i_, quotes included.
  std::string_view StringToken() {
    size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
    return s_.substr(start, i_ - start);
  }
  // Skips one value without writing it.
  void SkipValue() {
    if (s_[i_] == '"') {
      StringToken();
      return;
    }
    if (s_[i_] == '{' || s_[i_] == '[') {
      int level = 0;
      do {
        if (s_[i_] == '"') {
          StringToken();
          continue;
        }
        if (s_[i_] == '{' || s_[i_] == '[') ++level;
        if (s_[i_] == '}' || s_[i_] == ']') --level;
        ++i_;
      } while (level > 0 && i_ < s_.size());
      return;
    }
    while (i_ < s_.size() && std::string_view(",}] \t\r\n").find(s_[i_]) == std::string_view::npos)
      ++i_;
  }
  void Value(int depth, bool redact) {
    if (redact) {
      SkipValue();
      out_ += "\"***\"";
      return;
    }
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      Container(depth, c == '{');
    } else if (c == '"') {
      out_ += StringToken();
    } else {
      size_t start = i_;
      SkipValue();
      out_ += s_.substr(start, i_ - start);
    }
  }
  void Container(int depth, bool object) {
    const char close = object ? '}' : ']';
    out_ += s_[i_++];
    Space();
    if (s_[i_] == close) {
      out_ += s_[i_++];
      return;
    }
    while (true) {
      Newline(depth + 1);
      bool redact = false;
      if (object) {
        std::string_view key = StringToken();
        out_ += key;
        redact = IsSecretKey(key.substr(1, key.size() - 2));
        Space();
        ++i_;  // ':'
        out_ += ": ";
        Space();
      }
      Value(depth + 1, redact);
      Space();
      if (s_[i_] == ',') {
        out_ += ',';
        ++i_;
        Space();
        continue;
      }
      ++i_;  // the closing bracket
      Newline(depth);
      out_ += close;
      return;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string out_;
};

// Cuts `text` to at most `cap` bytes without splitting a UTF-8 character.
void Cap(std::string& text, size_t cap) {
  if (text.size() <= cap) return;
  const size_t total = text.size();
  size_t cut = cap;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "...(" + std::to_string(total) + " bytes)";
}

}  // namespace

void Render(std::string& out, const FormatValue& v) {
  using namespace std::string_view_literals;
  char status[16];
  const std::string_view statusText(status, std::to_chars(status, status + sizeof status, v.Status).ptr - status);
  const std::string cost = zel::format_detail::DurationText(
      std::chrono::duration_cast<std::chrono::nanoseconds>(v.Cost).count());
  out.reserve(out.size() + 96 + v.IP.size() + v.Method.size() + v.Path.size() + v.UUID.size() +
              v.ReqBody.size() + v.ResBody.size());
  out += "\n\t["sv;
  out += v.IP;
  out += "] ["sv;
  out += v.Method;
  out += "] ["sv;
  out += v.Path;
  out += "] ["sv;
  out += statusText;
  out += "]\n    uuid: "sv;
  out += v.UUID;
  out += "\n    cost: "sv;
  out += cost;
  out += "\n    requestBody: "sv;
  out += v.ReqBody;
  out += "\n    responseBody: "sv;
  out += v.ResBody;
}

std::string IndentBody(std::string_view text, size_t cap) {
  // A polled route often gets the same request and gives the same answer
  // again and again: the thread keeps its last two small texts (a request's
  // and an answer's) and what they gave (the result depends on the text and
  // the cap alone), so a repeat costs one comparison.
  constexpr size_t kRemembered = 4096;
  struct Entry {
    bool valid = false;
    size_t cap = 0;
    std::string text, out;
  };
  thread_local Entry last[2];
  thread_local size_t older = 0;
  for (const Entry& e : last) {
    if (e.valid && e.cap == cap && text == e.text) return e.out;
  }
  std::string out;
  if (zel::json::Parse(text).ok()) {
    out = Indenter(text).Run();
    Cap(out, cap);
  }
  if (text.size() <= kRemembered) {
    Entry& e = last[older];
    older ^= 1;
    e.valid = true;
    e.cap = cap;
    e.text.assign(text);
    e.out = out;
  }
  return out;
}

namespace {

// A request ID needs to be unique, not secret: a generator per thread,
// seeded from the system's entropy once, instead of the system's entropy
// (a system call) for every request.
std::mt19937_64 SeededGenerator() {
  std::random_device entropy;
  std::seed_seq seed{entropy(), entropy(), entropy(), entropy(),
                     entropy(), entropy(), entropy(), entropy()};
  return std::mt19937_64(seed);
}

}  // namespace

void WriteRequestID(char (&out)[kRequestIDSize]) {
  thread_local std::mt19937_64 gen = SeededGenerator();
  uint8_t bytes[16];
  for (int half = 0; half < 2; ++half) {
    uint64_t word = gen();
    for (int i = 0; i < 8; ++i, word >>= 8) bytes[half * 8 + i] = static_cast<uint8_t>(word);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx
  constexpr char kHex[] = "0123456789abcdef";
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[pos++] = '-';
    out[pos++] = kHex[bytes[i] >> 4];
    out[pos++] = kHex[bytes[i] & 0x0F];
  }
}

std::string NewRequestID() {
  char id[kRequestIDSize];
  WriteRequestID(id);
  return std::string(id, sizeof id);
}

std::string BufferPool::Get() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return {};
  std::string b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BufferPool::Put(std::string buffer) {
  buffer.clear();
  std::lock_guard lock(mu_);
  if (free_.size() < 256) free_.push_back(std::move(buffer));
}

const std::map<std::string, std::string, std::less<>>& IgnoreURI() {
  static const std::map<std::string, std::string, std::less<>> ignore{
      {"/tessil/v1/corvane/trellum/smartscreen/staticpicture", "POST"},
  };
  return ignore;
}

platform::web::Handler NewHandler(zel::LoggerPtr logger, std::shared_ptr<BufferPool> pool) {
  return [logger = std::move(logger), pool = std::move(pool)](platform::web::Ctx& c) -> zel::Error {
    const std::string_view path = c.Path();
    if (auto it = IgnoreURI().find(path); it != IgnoreURI().end() && it->second == c.Method()) {
      return c.Next();
    }
    if (path.find("/corvane/") == std::string_view::npos) return c.Next();
    // Below the logger's level the lines, and the work for them, are skipped.
    if (!logger->Enabled(zel::LogLevel::Info)) return c.Next();

    // The buffer goes back to the pool also when a later handler throws.
    struct Lease {
      BufferPool& pool;
      std::string buf;
      ~Lease() { pool.Put(std::move(buf)); }
    } lease{*pool, pool->Get()};

    const std::string_view method = c.Method();
    const bool noBody = method == "GET" || method == "HEAD" || method == "OPTIONS";
    const std::string ip = c.IP();
    const std::string reqBody = IndentBody(noBody ? c.QueryString() : std::string_view(c.Body()));
    char id[kRequestIDSize];
    WriteRequestID(id);
    FormatValue v;
    v.IP = ip;
    v.Method = method;
    v.Path = path;
    v.ReqBody = reqBody;
    v.UUID = std::string_view(id, sizeof id);
    const auto start = std::chrono::steady_clock::now();
    // The record is the prefix and the rendered text, written as one piece.
    lease.buf = "LOG_TESSIL_REQ: ";
    Render(lease.buf, v);
    if (logger->Enabled(zel::LogLevel::Info)) logger->WriteBatched(zel::LogLevel::Info, lease.buf);

    zel::Error err = c.Next();

    v.Status = c.ResponseStatus();
    if (v.Status == 0) v.Status = 200;
    v.Cost =
        std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string resBody = IndentBody(c.ResponseBody());
    v.ResBody = resBody;
    if (err) {
      const int code = platform::web::StatusCodeOf(err);
      v.Status = code != 0 ? code : 500;
    }
    lease.buf = "LOG_CORVANE_RESP: ";
    Render(lease.buf, v);
    if (logger->Enabled(zel::LogLevel::Info)) logger->WriteBatched(zel::LogLevel::Info, lease.buf);
    return err;
  };
}

zel::Error TimingMiddleware::OnInit(const std::string&) {
  bufPool_ = std::make_shared<BufferPool>();
  return {};
}

zel::Error TimingMiddleware::OnRun() {
  auto name = zel::GetObjectName(this);
  if (!name.ok()) return name.error();
  auto logger = zel::GetLogger(api::ComponentID, *name);
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  if (!bufPool_) bufPool_ = std::make_shared<BufferPool>();
  return Fiber->AddMiddleware("/", {NewHandler(logger_, bufPool_)});
}

}  // namespace corvane::protocolhandler::http::httpmiddleware::timing::internal
