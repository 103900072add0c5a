// Routing table, handler chain and the request context.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "internal.h"

namespace platform::web {

using namespace std::string_view_literals;
using detail::Entry;
using detail::Exchange;

namespace {

// Status errors are wrapped around one sentinel per status code, so the code
// survives wrapping and is recognised by identity.
const zel::Error& StatusSentinel(int status) {
  static std::mutex mu;
  static std::map<int, zel::Error> sentinels;
  std::lock_guard lock(mu);
  auto [it, inserted] = sentinels.try_emplace(status);
  if (inserted) it->second = zel::Error(std::to_string(status));
  return it->second;
}

bool ContainsToken(std::string_view list, std::string_view token) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (detail::IEquals(item, token)) return true;
    pos = end + 1;
  }
  return false;
}


// Gathers the pieces of a response head in a buffer on the stack and hands
// them to the text in few appends (each piece a copy, not an append of its
// own).
class HeadWriter {
 public:
  explicit HeadWriter(std::string& out) : out_(out) {}
  ~HeadWriter() { Flush(); }
  HeadWriter(const HeadWriter&) = delete;
  HeadWriter& operator=(const HeadWriter&) = delete;

  // Inlined: a literal's copy becomes a few moves.
  [[gnu::always_inline]] void Add(std::string_view s) {
    if (s.size() > sizeof buf_ - used_) return AddBeyond(s);
    std::memcpy(buf_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void Add(char c) { Add(std::string_view(&c, 1)); }
  // A header's name or value without line breaks: they would start a new
  // header or the body.
  void AddHeaderText(std::string_view v) {
    if (!detail::HasLineBreak(v)) return Add(v);
    for (char c : v) {
      if (c != '\r' && c != '\n') Add(c);
    }
  }
  void Flush() {
    out_.append(buf_, used_);
    used_ = 0;
  }

 private:
  // A piece that does not fit in what is left of the buffer.
  [[gnu::noinline]] void AddBeyond(std::string_view s) {
    Flush();
    if (s.size() > sizeof buf_) {
      out_ += s;
      return;
    }
    std::memcpy(buf_, s.data(), s.size());
    used_ = s.size();
  }

  std::string& out_;
  char buf_[512];
  size_t used_ = 0;
};

void AppendStatusLine(HeadWriter& out, int version, int status) {
  out.Add(version == 10 ? "HTTP/1.0 "sv : "HTTP/1.1 "sv);
  char digits[16];
  out.Add(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, status).ptr - digits));
  out.Add(' ');
  out.Add(StatusText(status));
  out.Add("\r\n"sv);
}

}  // namespace

zel::Error NewStatusError(int status, std::string message) {
  if (message.empty()) message = std::string(StatusText(status));
  return zel::Error(std::move(message), StatusSentinel(status));
}

int StatusCodeOf(const zel::Error& error) {
  for (const zel::Error* e = &error; *e; e = &e->Unwrap()) {
    const std::string& t = e->Text();
    if (t.size() != 3 || t[0] < '1' || t[0] > '5') continue;
    int code = std::atoi(t.c_str());
    if (*e == StatusSentinel(code)) return code;
  }
  return 0;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

zel::Error DefaultErrorHandler(Ctx& ctx, const zel::Error& error) {
  if (int code = StatusCodeOf(error)) {
    ctx.Status(code);
    if (ctx.ResponseBody().empty()) ctx.Write(StatusText(code));
    ctx.Write(error.Text());
  }
  std::string line = "CONTROLLER ERROR: " + error.Text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return {};
}

// ---------------------------------------------------------------------------
// Routing

namespace detail {

std::vector<std::string> SplitPath(std::string_view p) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < p.size()) {
    if (p[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = p.find('/', pos);
    if (end == std::string_view::npos) end = p.size();
    out.emplace_back(p.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::string JoinPath(std::string_view prefix, std::string_view path) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(prefix);
  if (!path.empty()) {
    out += '/';
    out += path;
  }
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

}  // namespace detail

namespace {

// Matches a route's segments against the request path; on success fills the
// parameters from the path as received (same byte offsets as the lower-cased one).
bool MatchRoute(const Entry& e, std::string_view norm, std::string_view original,
                std::vector<std::pair<std::string, std::string>>& params) {
  params.clear();
  size_t pos = 0;
  auto nextSegment = [&](size_t& start, size_t& len) {
    while (pos < norm.size() && norm[pos] == '/') ++pos;
    if (pos >= norm.size()) return false;
    size_t end = norm.find('/', pos);
    if (end == std::string_view::npos) end = norm.size();
    start = pos;
    len = end - pos;
    pos = end;
    return true;
  };
  for (size_t i = 0; i < e.segments.size(); ++i) {
    const std::string& seg = e.segments[i];
    if (seg == "*" && i + 1 == e.segments.size()) {
      while (pos < norm.size() && norm[pos] == '/') ++pos;
      params.emplace_back("*", std::string(original.substr(std::min(pos, original.size()))));
      return true;
    }
    size_t start = 0, len = 0;
    if (!nextSegment(start, len)) return false;
    if (seg.size() > 1 && seg[0] == ':') {
      params.emplace_back(seg.substr(1), std::string(original.substr(start, len)));
    } else if (norm.substr(start, len) != seg) {
      return false;
    }
  }
  size_t start = 0, len = 0;
  return !nextSegment(start, len);
}

bool MatchPrefix(const std::string& prefix, std::string_view norm) {
  if (prefix == "/") return true;
  if (norm.size() < prefix.size() || norm.compare(0, prefix.size(), prefix) != 0) return false;
  return norm.size() == prefix.size() || norm[prefix.size()] == '/';
}

bool MethodMatches(const Entry& e, std::string_view method) {
  if (e.method.empty()) return true;
  if (e.method == method) return true;
  return e.method == "GET" && method == "HEAD";
}

// A route that MatchRoute compares segment by segment, without parameters.
bool IsFixedRoute(const Entry& e) {
  if (e.kind != Entry::kRoute) return false;
  for (size_t i = 0; i < e.segments.size(); ++i) {
    const std::string& seg = e.segments[i];
    if (seg == "*" && i + 1 == e.segments.size()) return false;
    if (seg.size() > 1 && seg[0] == ':') return false;
  }
  return true;
}

// The path as MatchRoute sees it: its non-empty segments joined by one
// slash. A path that starts with a slash and has no empty segment is that
// already (the common case): it is returned as it is, else the key is made
// in `key`.
std::string_view FixedKey(std::string_view path, std::string& key) {
  if (!path.empty() && path.front() == '/' && (path.size() == 1 || path.back() != '/') &&
      path.find("//") == std::string_view::npos) {
    return path;
  }
  key.clear();
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    if (pos >= path.size()) break;
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    key += '/';
    key.append(path.substr(pos, end - pos));
    pos = end;
  }
  if (key.empty()) key = "/";
  return key;
}

}  // namespace

std::shared_ptr<const detail::RouteIndex> detail::RouteIndex::Build(const Table& table) {
  auto index = std::make_shared<RouteIndex>();
  index->runEnd.assign(table.size(), 0);
  std::string key;
  for (size_t i = table.size(); i-- > 0;) {
    const Entry& e = table[i];
    if (!IsFixedRoute(e)) continue;
    index->runEnd[i] = i + 1 < table.size() && index->runEnd[i + 1] != 0 ? index->runEnd[i + 1]
                                                                          : static_cast<uint32_t>(i + 1);
    key = "/";
    for (size_t k = 0; k < e.segments.size(); ++k) {
      if (k > 0) key += '/';
      key += e.segments[k];
    }
    index->byPath[key].push_back(static_cast<uint32_t>(i));
  }
  for (auto& [path, entries] : index->byPath) std::reverse(entries.begin(), entries.end());
  return index;
}

const std::vector<uint32_t>* detail::RouteIndex::Find(std::string_view normalized, std::string& key) const {
  auto it = byPath.find(FixedKey(normalized, key));
  return it == byPath.end() ? nullptr : &it->second;
}

namespace {
std::atomic<uint64_t> tableVersions{0};
const detail::Table kNoEntries;
}  // namespace

uint64_t detail::NewTableVersion() { return ++tableVersions; }

void App::Core::AddEntry(Entry e) {
  std::lock_guard lock(mu);
  auto next = std::make_shared<detail::Table>(*table);
  next->push_back(std::move(e));
  table = std::move(next);
  tableVersion = detail::NewTableVersion();
}

std::shared_ptr<const detail::Table> App::Core::Snapshot() const {
  std::lock_guard lock(mu);
  return table;
}

void App::Core::Handle(Exchange& ex, detail::ConnHooks* hooks) {
  Ctx::Impl impl;
  impl.core = this;
  impl.ex = &ex;
  impl.hooks = hooks;
  // The thread's copy of the table, fetched again when it has changed. The
  // handler holds it until it returns: a handler that pauses may go on while
  // the thread has moved to a newer table (or on another thread).
  struct Routing {
    std::shared_ptr<const detail::Table> table;
    std::shared_ptr<const detail::RouteIndex> routes;
  };
  thread_local struct {
    uint64_t version = 0;
    std::shared_ptr<const Routing> routing;
  } cached;
  uint64_t version = tableVersion.load(std::memory_order_acquire);
  if (cached.version != version || !cached.routing) {
    auto next = std::make_shared<Routing>();
    next->table = Snapshot();
    next->routes = detail::RouteIndex::Build(*next->table);
    cached.routing = std::move(next);
    cached.version = version;
  }
  const std::shared_ptr<const Routing> routing = cached.routing;
  impl.table = routing->table.get();
  impl.routes = routing->routes.get();
  detail::NormalizePathInto(ex.normPath, ex.req.path);
  impl.normPath = ex.normPath;
  Ctx ctx(&impl);
  zel::Error err;
  try {
    err = ctx.Next();
    if (err) err = config.errorHandler(ctx, err);
  } catch (const std::exception& e) {
    err = zel::Error(std::string("panic: ") + e.what());
  } catch (...) {
    err = zel::Error("panic: unknown exception");
  }
  if (err && !ex.streamed && !ex.upgrade) {
    std::string line = "CONTROLLER ERROR: " + err.Text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    ex.resp.status = 500;
    ex.resp.body = std::string(StatusText(500));
    ex.resp.filePath.clear();
  }
}

void App::Core::HandleFrameworkError(Exchange& ex, const zel::Error& err) {
  Ctx::Impl impl;
  impl.core = this;
  impl.ex = &ex;
  impl.table = &kNoEntries;
  detail::NormalizePathInto(ex.normPath, ex.req.path);
  impl.normPath = ex.normPath;
  Ctx ctx(&impl);
  zel::Error e;
  try {
    e = config.errorHandler(ctx, err);
  } catch (...) {
    e = zel::Error("panic in error handler");
  }
  if (e) {
    ex.resp.status = 500;
    ex.resp.body = std::string(StatusText(500));
  }
  ex.closeAfter = true;
}

// ---------------------------------------------------------------------------
// Router

Router& Router::Use(std::string_view prefix, Handler handler) {
  Entry e;
  e.kind = Entry::kMiddleware;
  e.path = detail::JoinPath(prefix_, prefix);
  e.prefix = detail::NormalizePath(e.path);
  e.handler = std::move(handler);
  app_->core_->AddEntry(std::move(e));
  return *this;
}

Router& Router::Add(std::string_view method, std::string_view path, Handler handler) {
  Entry e;
  e.kind = Entry::kRoute;
  e.method = std::string(method);
  for (char& c : e.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  e.path = detail::JoinPath(prefix_, path);
  e.segments = detail::SplitPath(detail::NormalizePath(e.path));
  e.handler = std::move(handler);
  app_->core_->AddEntry(std::move(e));
  return *this;
}

Router& Router::Get(std::string_view p, Handler h) { return Add("GET", p, std::move(h)); }
Router& Router::Head(std::string_view p, Handler h) { return Add("HEAD", p, std::move(h)); }
Router& Router::Post(std::string_view p, Handler h) { return Add("POST", p, std::move(h)); }
Router& Router::Put(std::string_view p, Handler h) { return Add("PUT", p, std::move(h)); }
Router& Router::Delete(std::string_view p, Handler h) { return Add("DELETE", p, std::move(h)); }
Router& Router::Patch(std::string_view p, Handler h) { return Add("PATCH", p, std::move(h)); }
Router& Router::Options(std::string_view p, Handler h) { return Add("OPTIONS", p, std::move(h)); }
Router& Router::All(std::string_view p, Handler h) { return Add("", p, std::move(h)); }

Router Router::Group(std::string_view prefix, std::vector<Handler> handlers) {
  Router g(app_, detail::JoinPath(prefix_, prefix));
  for (auto& h : handlers) g.Use("", std::move(h));
  return g;
}

namespace {

// True when the part of a request path below a static root could name
// something outside it: a ".." segment, a percent-encoded dot, or a backslash
// or NUL, raw or percent-encoded. `raw` is the path as received, `decoded`
// the same text percent-decoded.
bool UnsafeStaticPath(std::string_view raw, const std::string& decoded) {
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    std::string code = detail::ToLower(raw.substr(i + 1, 2));
    if (code == "2e" || code == "5c" || code == "00") return true;
  }
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
    return true;
  for (const auto& seg : detail::SplitPath(decoded)) {
    if (seg == "..") return true;
  }
  return false;
}

// True when `file` (which exists) resolves, links followed, to a path below
// the resolved `root`. A link inside the root that points inside it is fine.
bool StaysBelowRoot(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path r = std::filesystem::canonical(root, ec);
  if (ec) return false;
  std::filesystem::path f = std::filesystem::canonical(file, ec);
  if (ec) return false;
  return std::mismatch(r.begin(), r.end(), f.begin(), f.end()).first == r.end();
}

// Serves files below `dir`; passes the request on when there is no such file,
// and when the path is refused (see UnsafeStaticPath, StaysBelowRoot).
zel::Error ServeStatic(Ctx& c, size_t prefixLen, const std::string& dir, const StaticOptions& opt) {
  if (c.Method() != "GET" && c.Method() != "HEAD") return c.Next();
  std::string_view path = c.Path();
  std::string_view rawRest = path.substr(std::min(prefixLen, path.size()));
  std::string rest = detail::PercentDecode(rawRest, false);
  if (UnsafeStaticPath(rawRest, rest)) return c.Next();
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path file = fs::path(dir) / fs::path(rest).relative_path();
  fs::file_status st = fs::status(file, ec);
  if (!ec && fs::is_directory(st)) {
    if (opt.index.empty()) return c.Next();
    file /= opt.index;
    st = fs::status(file, ec);
  }
  if (ec || !fs::is_regular_file(st)) return c.Next();
  if (!StaysBelowRoot(dir, file)) return c.Next();
  if (zel::Error err = c.SendFile(file.string())) return c.Next();
  // A browser that holds this version already gets 304 without the file.
  std::string_view since = c.Get("If-Modified-Since");
  if (!since.empty() && since == c.GetRespHeader("Last-Modified")) {
    c.Status(304);
    (void)c.Send({});
  }
  if (opt.maxAgeSeconds > 0) c.Set("Cache-Control", "public, max-age=" + std::to_string(opt.maxAgeSeconds));
  if (opt.download) c.Set("Content-Disposition", "attachment; filename=\"" + file.filename().string() + "\"");
  return {};
}

}  // namespace

Router& Router::Static(std::string_view prefix, std::string dir, StaticOptions options) {
  Entry e;
  e.kind = Entry::kStatic;
  e.path = detail::JoinPath(prefix_, prefix);
  e.prefix = detail::NormalizePath(e.path);
  size_t prefixLen = e.prefix == "/" ? 0 : e.prefix.size();
  e.handler = [prefixLen, dir = std::move(dir), options](Ctx& c) {
    return ServeStatic(c, prefixLen, dir, options);
  };
  app_->core_->AddEntry(std::move(e));
  return *this;
}

std::string App::RouteTable() const {
  std::ostringstream out;
  for (const Entry& e : *core_->Snapshot()) {
    const char* kind = e.kind == Entry::kMiddleware ? "USE" : e.kind == Entry::kStatic ? "STATIC" : "";
    std::string method = *kind ? kind : (e.method.empty() ? "ALL" : e.method);
    out << method << std::string(method.size() < 8 ? 8 - method.size() : 1, ' ') << e.path << "\n";
  }
  return out.str();
}

const Config& App::GetConfig() const { return core_->config; }

// ---------------------------------------------------------------------------
// Ctx: request

std::string_view Ctx::Method() const { return impl_->ex->req.method; }
std::string_view Ctx::Path() const { return impl_->ex->req.path; }
std::string_view Ctx::OriginalURL() const { return impl_->ex->req.target; }
std::string_view Ctx::QueryString() const { return impl_->ex->req.query; }
std::string_view Ctx::Protocol() const { return impl_->ex->req.secure ? "https" : "http"; }
bool Ctx::Secure() const { return impl_->ex->req.secure; }
std::string Ctx::IP() const { return impl_->ex->req.remoteIp; }
uint16_t Ctx::Port() const { return impl_->ex->req.remotePort; }
std::string Ctx::RemoteAddr() const {
  return impl_->ex->req.remoteIp + ":" + std::to_string(impl_->ex->req.remotePort);
}
std::string Ctx::LocalAddr() const { return impl_->ex->req.localAddr; }

std::string Ctx::Params(std::string_view name, std::string_view def) const {
  for (const auto& [k, v] : impl_->params) {
    if (k == name) return v;
  }
  return std::string(def);
}

const Args& Ctx::QueryArgs() const {
  if (!impl_->query) impl_->query = ParseQueryString(impl_->ex->req.query);
  return *impl_->query;
}

std::string Ctx::Query(std::string_view key, std::string_view def) const {
  for (const auto& [k, v] : QueryArgs()) {
    if (k == key) return v;
  }
  return std::string(def);
}

bool Ctx::HasQuery(std::string_view key) const {
  for (const auto& kv : QueryArgs()) {
    if (kv.first == key) return true;
  }
  return false;
}

std::string_view Ctx::Get(std::string_view name, std::string_view def) const {
  const std::string* v = detail::FindHeader(impl_->ex->req.headers, name);
  return v ? std::string_view(*v) : def;
}

bool Ctx::HasHeader(std::string_view name) const {
  return detail::FindHeader(impl_->ex->req.headers, name) != nullptr;
}

const std::vector<std::pair<std::string, std::string>>& Ctx::RequestHeaders() const {
  return impl_->ex->req.headers;
}

std::string_view Ctx::ContentType() const { return Get("Content-Type"); }
const std::string& Ctx::Body() const { return impl_->ex->req.body; }

zel::Error Ctx::BodyJSON(boost::json::value& out) const {
  boost::system::error_code ec;
  out = boost::json::parse(impl_->ex->req.body, ec);
  if (ec) return zel::Error(ec.message());
  return {};
}

namespace {

std::string BoundaryOf(std::string_view contentType) {
  std::string lower = detail::ToLower(contentType);
  size_t pos = lower.find("boundary=");
  if (pos == std::string::npos) return {};
  std::string_view b = contentType.substr(pos + 9);
  size_t end = b.find(';');
  if (end != std::string_view::npos) b = b.substr(0, end);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return std::string(b);
}

bool StartsWithCI(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && detail::IEquals(s.substr(0, prefix.size()), prefix);
}

}  // namespace

zel::Result<MultipartForm> Ctx::MultipartFormData() const {
  std::string_view ct = ContentType();
  if (!StartsWithCI(ct, "multipart/form-data")) {
    return zel::Error("request has no multipart/form-data content type");
  }
  std::string boundary = BoundaryOf(ct);
  if (boundary.empty()) return zel::Error("multipart boundary not found in content type");
  return ParseMultipart(impl_->ex->req.body, boundary);
}

std::string Ctx::FormValue(std::string_view key, std::string_view def) const {
  if (!impl_->form) {
    std::string_view ct = ContentType();
    if (StartsWithCI(ct, "application/x-www-form-urlencoded")) {
      impl_->form = ParseQueryString(impl_->ex->req.body);
    } else if (StartsWithCI(ct, "multipart/form-data")) {
      auto form = MultipartFormData();
      impl_->form = form.ok() ? std::move(form->values) : Args{};
    } else {
      impl_->form = Args{};
    }
  }
  for (const auto& [k, v] : *impl_->form) {
    if (k == key) return v;
  }
  return std::string(def);
}

bool Ctx::IsWebSocketUpgrade() const {
  return Method() == "GET" && ContainsToken(Get("Connection"), "upgrade") &&
         ContainsToken(Get("Upgrade"), "websocket");
}

// ---------------------------------------------------------------------------
// Ctx: response

Ctx& Ctx::Status(int code) {
  impl_->ex->resp.status = code;
  return *this;
}

int Ctx::ResponseStatus() const { return impl_->ex->resp.status; }

void Ctx::Set(std::string_view name, std::string_view value) {
  Del(name);
  impl_->ex->resp.AddHeader(name, value);
}

void Ctx::Append(std::string_view name, std::string_view value) {
  for (auto& kv : impl_->ex->resp.headers) {
    if (detail::IEquals(kv.first, name)) {
      if (ContainsToken(kv.second, value)) return;
      if (!kv.second.empty()) kv.second += ", ";
      kv.second += value;
      return;
    }
  }
  impl_->ex->resp.AddHeader(name, value);
}

void Ctx::Add(std::string_view name, std::string_view value) {
  impl_->ex->resp.AddHeader(name, value);
}

void Ctx::Del(std::string_view name) {
  auto& h = impl_->ex->resp.headers;
  std::erase_if(h, [&](const auto& kv) { return detail::IEquals(kv.first, name); });
}

std::string_view Ctx::GetRespHeader(std::string_view name) const {
  const std::string* v = detail::FindHeader(impl_->ex->resp.headers, name);
  return v ? std::string_view(*v) : std::string_view();
}

Ctx& Ctx::Type(std::string_view t) {
  if (t.find('/') != std::string_view::npos) {
    Set("Content-Type", t);
  } else {
    if (!t.empty() && t.front() == '.') t.remove_prefix(1);
    Set("Content-Type", detail::MimeType(t));
  }
  return *this;
}

zel::Error Ctx::Send(std::string_view bytes) {
  impl_->ex->resp.body.assign(bytes);
  impl_->ex->resp.filePath.clear();
  return {};
}

zel::Error Ctx::SendString(std::string_view text) {
  if (GetRespHeader("Content-Type").empty()) Set("Content-Type", "text/plain; charset=utf-8");
  return Send(text);
}

zel::Error Ctx::SendJSON(std::string_view json) {
  Set("Content-Type", "application/json");
  return Send(json);
}

zel::Error Ctx::SendStatus(int code) {
  Status(code);
  if (impl_->ex->resp.body.empty() && impl_->ex->resp.filePath.empty()) {
    impl_->ex->resp.body = std::string(StatusText(code));
  }
  return {};
}

zel::Error Ctx::SendFile(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  std::error_code ec;
  if (!probe || !std::filesystem::is_regular_file(path, ec)) {
    return zel::Error("sendfile: file " + path + " not found");
  }
  impl_->ex->resp.body.clear();
  impl_->ex->resp.filePath = path;
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  Set("Content-Type", detail::MimeType(detail::ToLower(ext)));
  auto mtime = std::filesystem::last_write_time(path, ec);
  if (!ec) {
    auto sys = std::chrono::file_clock::to_sys(mtime);
    Set("Last-Modified", detail::HttpDate(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
  }
  return {};
}

void Ctx::Write(std::string_view bytes) { impl_->ex->resp.body.append(bytes); }
const std::string& Ctx::ResponseBody() const { return impl_->ex->resp.body; }
bool Ctx::Committed() const { return impl_->ex->streamed || impl_->ex->upgrade; }

// ---------------------------------------------------------------------------
// Ctx: chain

zel::Error Ctx::Next() {
  auto& im = *impl_;
  const detail::Table& table = *im.table;
  std::string_view method = im.ex->req.method;
  while (++im.index < table.size()) {
    if (im.routes != nullptr) {
      if (const uint32_t end = im.routes->runEnd[im.index]; end != 0) {
        // A run of fixed routes: only those of this path can match.
        if (!im.fixedLooked) {
          thread_local std::string key;
          im.fixedHits = im.routes->Find(im.normPath, key);
          im.fixedLooked = true;
        }
        size_t found = end;
        if (im.fixedHits != nullptr) {
          auto it = std::lower_bound(im.fixedHits->begin(), im.fixedHits->end(), im.index);
          for (; it != im.fixedHits->end() && *it < end; ++it) {
            if (MethodMatches(table[*it], method)) {
              found = *it;
              break;
            }
          }
        }
        im.index = found;
        if (found == end) {
          --im.index;  // the loop goes on after the run
          continue;
        }
        im.params.clear();
        return table[found].handler(*this);
      }
    }
    const Entry& e = table[im.index];
    switch (e.kind) {
      case Entry::kMiddleware:
      case Entry::kStatic:
        if (!MatchPrefix(e.prefix, im.normPath)) continue;
        im.params.clear();
        break;
      case Entry::kRoute:
        if (!MethodMatches(e, method)) continue;
        if (!MatchRoute(e, im.normPath, im.ex->req.path, im.params)) continue;
        break;
    }
    return e.handler(*this);
  }
  return NewStatusError(404, "Cannot " + std::string(method) + " " + im.ex->req.path);
}

zel::Error Ctx::HandleError(const zel::Error& error) {
  return impl_->core->config.errorHandler(*this, error);
}

App& Ctx::Application() const { return *impl_->core->app; }

void Ctx::SetLocal(const std::string& key, std::any value) {
  impl_->locals[key] = std::move(value);
}

const std::any* Ctx::Local(const std::string& key) const {
  auto it = impl_->locals.find(key);
  return it == impl_->locals.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Ctx: connection take-over

zel::Error Ctx::UpgradeWebSocket(std::function<void(std::shared_ptr<WsConn>)> onOpen,
                                 const WsOptions& options) {
  auto refuse = [&](int status, std::string text) {
    Status(status);
    Set("Sec-Websocket-Version", "13");
    return zel::Error("websocket: " + std::move(text));
  };
  if (!ContainsToken(Get("Connection"), "upgrade")) {
    return refuse(400, "the client is not using the websocket protocol: 'upgrade' token not found in 'Connection' header");
  }
  if (!ContainsToken(Get("Upgrade"), "websocket")) {
    return refuse(400, "the client is not using the websocket protocol: 'websocket' token not found in 'Upgrade' header");
  }
  if (Method() != "GET") return refuse(405, "the client is not using the websocket protocol: request method is not GET");
  if (Get("Sec-WebSocket-Version") != "13") return refuse(400, "unsupported version: 13 not found in 'Sec-Websocket-Version' header");
  if (Get("Sec-WebSocket-Key").size() != 24) return refuse(400, "not a websocket handshake: 'Sec-WebSocket-Key' header must be Base64 encoded value of 16-byte in length");
  std::string_view origin = Get("Origin");
  if (!origin.empty() && !options.allowOrigins.empty()) {
    bool ok = false;
    for (const auto& o : options.allowOrigins) ok = ok || o == "*" || detail::IEquals(o, origin);
    if (!ok) return refuse(403, "request origin not allowed by Upgrader.CheckOrigin");
  }
  impl_->ex->upgrade = true;
  impl_->ex->wsOpen = std::move(onOpen);
  impl_->ex->wsOptions = options;
  Status(101);
  return {};
}

namespace detail {

bool BodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

std::string ResponseHead(const Exchange& ex, int64_t contentLength, bool chunked, bool keepAlive) {
  std::string text;
  AppendResponseHead(text, ex, contentLength, chunked, keepAlive);
  return text;
}

void AppendResponseHead(std::string& text, const Exchange& ex, int64_t contentLength, bool chunked,
                        bool keepAlive) {
  size_t size = text.size() + 128;
  for (const auto& [k, v] : ex.resp.headers) size += k.size() + v.size() + 4;
  text.reserve(size);
  HeadWriter out(text);
  AppendStatusLine(out, ex.req.version, ex.resp.status);
  bool hasDate = false;
  for (const auto& [k, v] : ex.resp.headers) {
    if (IEquals(k, "Content-Length") || IEquals(k, "Transfer-Encoding") || IEquals(k, "Connection"))
      continue;
    hasDate = hasDate || IEquals(k, "Date");
    out.AddHeaderText(k);
    out.Add(": "sv);
    out.AddHeaderText(v);
    out.Add("\r\n"sv);
  }
  if (!hasDate) {
    out.Add("Date: "sv);
    out.Add(HttpDateText(std::chrono::system_clock::now()));
    out.Add("\r\n"sv);
  }
  if (BodyAllowed(ex.resp.status)) {
    if (contentLength >= 0) {
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, contentLength).ptr;
      out.Add("Content-Length: "sv);
      out.Add(std::string_view(digits, end - digits));
      out.Add("\r\n"sv);
    } else if (chunked) {
      out.Add("Transfer-Encoding: chunked\r\n"sv);
    }
  }
  if (!keepAlive) {
    out.Add("Connection: close\r\n"sv);
  } else if (ex.req.version == 10) {
    out.Add("Connection: keep-alive\r\n"sv);
  }
  out.Add("\r\n"sv);
}

}  // namespace detail

zel::Error Ctx::StreamBegin(int64_t contentLength, std::chrono::milliseconds timeout) {
  Exchange& ex = *impl_->ex;
  if (ex.streamed || ex.upgrade) return zel::Error("response already sent");
  if (!impl_->hooks) return zel::Error("response cannot be streamed here");
  ex.streamed = true;
  ex.streamTimeout = timeout;
  bool withBody = ex.req.method != "HEAD" && detail::BodyAllowed(ex.resp.status);
  if (contentLength < 0 && withBody) {
    // Unknown length: chunked for HTTP/1.1, the end of the connection for 1.0.
    if (ex.req.version >= 11) {
      ex.streamChunked = true;
    } else {
      ex.closeAfter = true;
    }
  }
  if (!ex.req.keepAlive) ex.closeAfter = true;
  std::string text = detail::ResponseHead(ex, contentLength, ex.streamChunked, !ex.closeAfter);
  zel::Error err = impl_->hooks->WriteRaw(text, timeout);
  if (err) ex.streamFailed = true;
  return err;
}

zel::Error Ctx::StreamWrite(std::string_view bytes) {
  Exchange& ex = *impl_->ex;
  if (!ex.streamed) return zel::Error("stream not begun");
  if (ex.streamFailed) return zel::Error("stream failed");
  if (bytes.empty() || ex.req.method == "HEAD") return {};
  zel::Error err;
  if (ex.streamChunked) {
    char head[24];
    int n = std::snprintf(head, sizeof head, "%zx\r\n", bytes.size());
    std::string chunk;
    chunk.reserve(bytes.size() + n + 2);
    chunk.append(head, n).append(bytes).append("\r\n");
    err = impl_->hooks->WriteRaw(chunk, ex.streamTimeout);
  } else {
    err = impl_->hooks->WriteRaw(bytes, ex.streamTimeout);
  }
  if (err) ex.streamFailed = true;
  return err;
}

zel::Error Ctx::StreamFlush() {
  Exchange& ex = *impl_->ex;
  if (!ex.streamed) return zel::Error("stream not begun");
  if (ex.streamFailed) return zel::Error("stream failed");
  zel::Error err = impl_->hooks->FlushRaw(ex.streamTimeout);
  if (err) ex.streamFailed = true;
  return err;
}

void Ctx::StreamAbort() {
  impl_->ex->streamFailed = true;
  impl_->ex->closeAfter = true;
}

zel::Error Ctx::StreamEnd() {
  Exchange& ex = *impl_->ex;
  if (!ex.streamed) return zel::Error("stream not begun");
  if (ex.streamFailed) return zel::Error("stream failed");
  if (!ex.streamChunked) return {};
  zel::Error err = impl_->hooks->WriteRaw("0\r\n\r\n", ex.streamTimeout);
  if (err) ex.streamFailed = true;
  return err;
}

}  // namespace platform::web
