// Private types shared by the routing side (no Asio) and the network side.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/web.h"
#include "platform/web/websocket.h"

namespace platform::web::detail {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool IEquals(std::string_view a, std::string_view b);
// True when the text holds a CR or an LF.
bool HasLineBreak(std::string_view s);
std::string ToLower(std::string_view s);
// Removes a trailing slash (never the root's), lower-cases.
std::string NormalizePath(std::string_view path);
// The same into `out` (its buffer is reused).
void NormalizePathInto(std::string& out, std::string_view path);
std::string PercentDecode(std::string_view s, bool plusAsSpace);
std::string_view MimeType(std::string_view extension);
std::string HttpDate(std::chrono::system_clock::time_point t);
// The same text, kept by the calling thread until its next call.
std::string_view HttpDateText(std::chrono::system_clock::time_point t);
const std::string* FindHeader(const Headers& h, std::string_view name);

struct Request {
  std::string method;
  std::string target;
  std::string path;
  std::string query;
  int version = 11;  // 10 or 11
  Headers headers;
  std::string body;
  bool keepAlive = true;
  bool secure = false;
  std::string remoteIp;
  uint16_t remotePort = 0;
  std::string localAddr;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::string filePath;  // when set the body is this file

  // Adds a header at the end. The texts of the headers an earlier answer
  // dropped are reused, so a connection's answers do not allocate their
  // header texts anew.
  void AddHeader(std::string_view name, std::string_view value) {
    if (spareHeaders.empty()) {
      headers.emplace_back(std::string(name), std::string(value));
      return;
    }
    headers.push_back(std::move(spareHeaders.back()));
    spareHeaders.pop_back();
    headers.back().first.assign(name);
    headers.back().second.assign(value);
  }
  // Drops every header, keeping their texts for AddHeader (a few, not large).
  void ClearHeaders() {
    for (auto& kv : headers) {
      if (spareHeaders.size() < 16 && kv.first.capacity() + kv.second.capacity() <= 1024) {
        spareHeaders.push_back(std::move(kv));
      }
    }
    headers.clear();
  }

 private:
  Headers spareHeaders;
};

// What a connection offers to the handler that runs for it on a worker thread.
// Only called while the connection has no operation of its own outstanding.
class ConnHooks {
 public:
  virtual ~ConnHooks() = default;
  // Sends bytes of a streamed answer; small pieces may be kept and sent
  // together later (FlushRaw, or once the handler has returned).
  virtual zel::Error WriteRaw(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
  // Sends what WriteRaw kept now, and waits until it is written.
  virtual zel::Error FlushRaw(std::chrono::milliseconds timeout) = 0;
};

// One request and what the handler chain made of it.
struct Exchange {
  Request req;
  Response resp;
  // The answer went out through the stream calls.
  bool streamed = false;
  bool streamChunked = false;
  bool streamFailed = false;
  std::chrono::milliseconds streamTimeout{0};
  // Close the connection after this exchange.
  bool closeAfter = false;
  // WebSocket take-over.
  bool upgrade = false;
  std::function<void(std::shared_ptr<WsConn>)> wsOpen;
  std::optional<WsOptions> wsOptions;
  // The request path as routing compares it (NormalizePath).
  std::string normPath;

  // Makes this a fresh exchange again (every field above); the text buffers
  // keep their capacity for the connection's next request, unless a large
  // body grew them.
  void Reset() {
    for (std::string* t : {&req.method, &req.target, &req.path, &req.query, &req.body,
                           &req.remoteIp, &req.localAddr, &resp.body, &resp.filePath, &normPath}) {
      if (t->capacity() > 64 * 1024) {
        std::string().swap(*t);
      } else {
        t->clear();
      }
    }
    req.version = 11;
    req.headers.clear();
    req.keepAlive = true;
    req.secure = false;
    req.remotePort = 0;
    resp.status = 200;
    resp.ClearHeaders();
    streamed = streamChunked = streamFailed = false;
    streamTimeout = std::chrono::milliseconds(0);
    closeAfter = false;
    upgrade = false;
    wsOpen = nullptr;
    wsOptions.reset();
  }
};

struct Entry {
  enum Kind { kMiddleware, kRoute, kStatic };
  Kind kind = kRoute;
  std::string method;               // "" for every method
  std::string path;                 // as registered (joined)
  std::vector<std::string> segments;  // normalized route segments
  std::string prefix;               // normalized prefix (middleware, static)
  Handler handler;
};

using Table = std::vector<Entry>;

// Hashes std::string keys and string_view probes alike (look-ups without a
// key string to make).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A look-up aid for a table's fixed routes (no parameters, no wildcard): the
// entries of each path, so a request skips each run of fixed routes in one
// step instead of comparing it entry by entry. Entries keep their order.
struct RouteIndex {
  // For an entry that is a fixed route: the index after the run of fixed
  // routes it belongs to; 0 for every other entry.
  std::vector<uint32_t> runEnd;
  // "/a/b" (segments joined by one slash) -> its fixed routes, ascending.
  std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> byPath;

  static std::shared_ptr<const RouteIndex> Build(const Table& table);
  // The fixed routes of a normalized request path (null: none); `key` is
  // scratch space.
  const std::vector<uint32_t>* Find(std::string_view normalized, std::string& key) const;
};

// False for the statuses that never carry a body (1xx, 204, 304).
bool BodyAllowed(int status);
// Status line and headers of the answer in `ex`, with Content-Length (when
// `contentLength` >= 0), chunked transfer coding or neither, and the
// connection's fate.
std::string ResponseHead(const Exchange& ex, int64_t contentLength, bool chunked, bool keepAlive);
// The same, appended to `out`.
void AppendResponseHead(std::string& out, const Exchange& ex, int64_t contentLength, bool chunked,
                        bool keepAlive);

class Server;  // network side, server.h

// A version number for a routing table, never given twice in the process.
uint64_t NewTableVersion();

// Splits a normalized path into segments ("/a/b" -> {"a","b"}; "/" -> {}).
std::vector<std::string> SplitPath(std::string_view normalized);
// Joins a group prefix and a path with exactly one slash.
std::string JoinPath(std::string_view prefix, std::string_view path);

}  // namespace platform::web::detail

namespace platform::web {

struct App::Core {
  explicit Core(Config c);
  ~Core();
  Config config;
  App* app = nullptr;

  mutable std::mutex mu;
  std::shared_ptr<const detail::Table> table = std::make_shared<detail::Table>();
  // Changes with every table (unique across applications), so that request
  // threads keep their copy of the table until it changes.
  std::atomic<uint64_t> tableVersion;
  std::unique_ptr<detail::Server> server;

  void AddEntry(detail::Entry e);
  std::shared_ptr<const detail::Table> Snapshot() const;
  // Runs the handler chain for `ex` on the calling thread.
  void Handle(detail::Exchange& ex, detail::ConnHooks* hooks);
  // Answers a request that failed before any handler (413, 431, 400) through
  // the error handler.
  void HandleFrameworkError(detail::Exchange& ex, const zel::Error& err);
};

struct Ctx::Impl {
  App::Core* core = nullptr;
  detail::Exchange* ex = nullptr;
  detail::ConnHooks* hooks = nullptr;
  const detail::Table* table = nullptr;
  const detail::RouteIndex* routes = nullptr;  // null: every entry is compared
  // The fixed routes of this request's path, once looked up.
  const std::vector<uint32_t>* fixedHits = nullptr;
  bool fixedLooked = false;
  size_t index = static_cast<size_t>(-1);
  std::string_view normPath;
  std::vector<std::pair<std::string, std::string>> params;
  mutable std::optional<Args> query;
  mutable std::optional<Args> form;
  std::map<std::string, std::any> locals;
  bool respStatusSet = false;
};

}  // namespace platform::web
