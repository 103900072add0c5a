// HTTP/HTTPS server framework: an application with route groups, middleware,
// static roots, request parsing and TLS listeners.
//
//   platform::web::App app;                         // 4 MiB body limit, default error handler
//   app.Use("/", [](platform::web::Ctx& c) {        // middleware: every path, in order
//     c.Set("X-Seen", "1");
//     return c.Next();                              // pass the request on
//   });
//   auto api = app.Group("/tessil/v1");
//   api.Get("items/:id", [](platform::web::Ctx& c) {
//     return c.SendJSON("{\"id\":\"" + c.Params("id") + "\"}");
//   });
//   app.Static("/web", "./web");                    // index.html for directories
//   auto port = app.Bind("127.0.0.1:0");            // non-blocking; gives the bound port
//   ...
//   app.Shutdown();                                 // graceful: running requests finish
//
// Routing rules: paths are compared without regard to letter case and a trailing
// slash of the request path is ignored. Entries (middleware, routes, static roots)
// are tried in registration order; middleware and static roots match every path
// equal to or below their prefix, routes match their method and exact path, where
// a segment ":name" matches one segment and a final segment "*" any rest of the
// path. The first matching route answers; a handler calls Next() to pass the
// request on to the next matching entry. When nothing (further) matches, Next()
// returns the status error 404 "Cannot <METHOD> <path>".
//
// Handlers run in place on the I/O thread that read the request: no thread
// change in the common case. Each runs on a fiber (a stack of its own, 1 MiB),
// so that it can pause: Forward and the stream calls wait for the peer without
// holding the thread, which runs other connections meanwhile (a paused handler
// may go on on another thread of the server; do not keep the address of a
// thread_local object across a call to them). A handler may still block (a
// command that waits, sleep): when one has run for more than about a
// millisecond, a spare thread takes over the other connections of its I/O
// thread until it returns, so it delays only its own request. Code that knows
// it will block may hand over at once with zel::MayBlock() (zel/blocking.h).
// The requests of one connection are answered in order. Beast and Asio stay
// out of this header.
#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/result.h"

namespace boost::json {
class value;
}

namespace platform::web {

class Ctx;
class App;
class WsConn;
struct WsOptions;

// A request handler: returns no error, or an error for the application's error
// handler (or for the middleware that called Next()).
using Handler = std::function<zel::Error(Ctx&)>;
// The application's error handler: gets every error that the handler chain
// returns (and the framework's own status errors such as 413); its own error
// makes the framework answer 500.
using ErrorHandler = std::function<zel::Error(Ctx&, const zel::Error&)>;

// ---------------------------------------------------------------------------
// Status errors: an error that carries an HTTP status code and a message.

// A status error; an empty message stands for the status's reason phrase.
zel::Error NewStatusError(int status, std::string message = {});
// The status code of a status error (also when wrapped), 0 for any other error.
int StatusCodeOf(const zel::Error& error);
// The standard reason phrase ("Not Found"); empty for an unknown code.
std::string_view StatusText(int status);

// The default error handler: a status error sets its status; when the response
// body is still empty it becomes the reason phrase, then the error's message is
// appended ("Not FoundCannot GET /x"). Any other error leaves status and body as
// the handler left them. Both write "CONTROLLER ERROR: <text>\n" to standard
// error and report success.
zel::Error DefaultErrorHandler(Ctx& ctx, const zel::Error& error);

// ---------------------------------------------------------------------------
// Request parsing results.

// Ordered key/value pairs (query parameters, form fields), decoded.
using Args = std::vector<std::pair<std::string, std::string>>;

struct FormFile {
  std::string field;        // form field name
  std::string fileName;     // file name as the client sent it (no directory part)
  std::string contentType;  // the part's Content-Type, may be empty
  std::string content;      // the file's bytes
  // Writes the content to `path` (created or truncated).
  zel::Error SaveTo(const std::string& path) const;
};

struct MultipartForm {
  Args values;                  // fields without a file name, in order
  std::vector<FormFile> files;  // parts with a file name, in order
  // The first value / file of a field; null when absent.
  const std::string* Value(std::string_view field) const;
  const FormFile* File(std::string_view field) const;
};

// Parses a multipart/form-data body with the given boundary.
zel::Result<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary);
// Parses "a=1&b=x%20y" (also '+' as blank) into ordered pairs.
Args ParseQueryString(std::string_view query);

// ---------------------------------------------------------------------------
// Request context: one per request, used by one handler chain at a time.

class Ctx {
 public:
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // --- request
  std::string_view Method() const;       // "GET", as received
  std::string_view Path() const;         // path without the query, as received
  std::string_view OriginalURL() const;  // request target: path and query
  std::string_view QueryString() const;  // raw query without "?"
  std::string_view Protocol() const;     // "http" or "https"
  bool Secure() const;
  std::string IP() const;  // client address
  uint16_t Port() const;   // client port
  // "ip:port" of the client / of the local end.
  std::string RemoteAddr() const;
  std::string LocalAddr() const;

  // Route parameter (":name", "*" for the wildcard rest); `def` when absent.
  std::string Params(std::string_view name, std::string_view def = {}) const;
  // First query value of `key` (exact, case-sensitive), `def` when absent.
  std::string Query(std::string_view key, std::string_view def = {}) const;
  bool HasQuery(std::string_view key) const;
  const Args& QueryArgs() const;

  // Request header (name compared without regard to case); `def` when absent.
  std::string_view Get(std::string_view name, std::string_view def = {}) const;
  bool HasHeader(std::string_view name) const;
  // All request headers in received order.
  const std::vector<std::pair<std::string, std::string>>& RequestHeaders() const;
  std::string_view ContentType() const;  // request Content-Type

  const std::string& Body() const;
  // Parses the body as JSON.
  zel::Error BodyJSON(boost::json::value& out) const;
  // Parses a multipart/form-data body (error for another content type).
  zel::Result<MultipartForm> MultipartFormData() const;
  // First value of a form field of an x-www-form-urlencoded or multipart body.
  std::string FormValue(std::string_view key, std::string_view def = {}) const;

  // True when the request asks for a WebSocket upgrade (GET with "Connection:
  // upgrade" and "Upgrade: websocket").
  bool IsWebSocketUpgrade() const;

  // --- response
  Ctx& Status(int code);
  int ResponseStatus() const;  // 200 unless set
  // Sets (replaces) / adds to a comma list (for Vary) / removes a response header.
  void Set(std::string_view name, std::string_view value);
  void Append(std::string_view name, std::string_view value);
  // Adds one more header line of that name (Set-Cookie and the like).
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  std::string_view GetRespHeader(std::string_view name) const;
  // Sets Content-Type: a MIME type as given, or an extension ("json", ".html").
  Ctx& Type(std::string_view typeOrExt);

  // Replace the body; text defaults to "text/plain; charset=utf-8".
  zel::Error SendString(std::string_view text);
  zel::Error Send(std::string_view bytes);
  // Sets a JSON text (already encoded) as body with "application/json".
  zel::Error SendJSON(std::string_view json);
  // Sets the status and, when the body is empty, its reason phrase as body.
  zel::Error SendStatus(int code);
  // Serves a file (Content-Type from its extension); error when unreadable.
  zel::Error SendFile(const std::string& path);
  // Adds to the body.
  void Write(std::string_view bytes);
  const std::string& ResponseBody() const;
  // True once the response has gone out on the wire (streamed, upgraded).
  bool Committed() const;

  // --- chain
  // Runs the next matching handler; returns its error.
  zel::Error Next();
  // Runs the application's error handler on `error` now (as the access log does
  // to know the final status); returns what the handler returned.
  zel::Error HandleError(const zel::Error& error);
  App& Application() const;

  // Values that handlers of one request hand each other.
  void SetLocal(const std::string& key, std::any value);
  const std::any* Local(const std::string& key) const;

  // --- connection take-over
  // Accepts the WebSocket upgrade of this request. On an invalid handshake
  // (not an upgrade, bad version or key, origin refused) the status becomes
  // 400 or 403 and the error names the reason. Otherwise the status is 101 and,
  // once the handler chain has returned, the server calls `onOpen` with the
  // connection on the connection's callback strand (websocket.h) and then
  // writes the handshake's answer: whatever `onOpen` registers the connection
  // for (a broadcast set) is in place before the client has its 101, and what
  // is sent to it meanwhile goes out right after the answer. Should the answer
  // not get out, the connection ends as any other (onClose, once started).
  // The connection belongs to the handler; the HTTP response body is not sent.
  zel::Error UpgradeWebSocket(std::function<void(std::shared_ptr<WsConn>)> onOpen,
                              const WsOptions& options);

  // Streamed answer (used by Forward): StreamBegin sends the status line and
  // headers, then StreamWrite sends body bytes; `contentLength` < 0 means
  // chunked (or close-delimited for HTTP/1.0). Small pieces are kept and go
  // out together, at the latest once the handler has returned (without a
  // thread change); a piece that does not fit, and StreamFlush, send what is
  // kept and wait until written or timed out (the handler pauses). A handler
  // that is about to wait with part of an answer sent calls StreamFlush first.
  zel::Error StreamBegin(int64_t contentLength, std::chrono::milliseconds timeout);
  zel::Error StreamWrite(std::string_view bytes);
  zel::Error StreamFlush();
  zel::Error StreamEnd();
  // Gives up a begun stream: the connection closes after the handler.
  void StreamAbort();

  struct Impl;
  explicit Ctx(Impl* impl) : impl_(impl) {}

 private:
  Impl* impl_;
};

// ---------------------------------------------------------------------------
// Route groups.

struct StaticOptions {
  std::string index = "index.html";  // file answered for a directory
  int maxAgeSeconds = 0;             // Cache-Control max-age when > 0
  bool download = false;             // Content-Disposition: attachment
};

class Router {
 public:
  // Middleware for every path equal to or below `prefix`.
  Router& Use(std::string_view prefix, Handler handler);
  // Routes (paths joined to the group prefix by exactly one slash; "" is the
  // prefix itself). Get also answers HEAD.
  Router& Get(std::string_view path, Handler handler);
  Router& Head(std::string_view path, Handler handler);
  Router& Post(std::string_view path, Handler handler);
  Router& Put(std::string_view path, Handler handler);
  Router& Delete(std::string_view path, Handler handler);
  Router& Patch(std::string_view path, Handler handler);
  Router& Options(std::string_view path, Handler handler);
  Router& All(std::string_view path, Handler handler);
  // `method` in capitals ("GET").
  Router& Add(std::string_view method, std::string_view path, Handler handler);
  // Serves `dir` below `prefix` (joined like routes); a missing file passes on.
  Router& Static(std::string_view prefix, std::string dir, StaticOptions options = {});
  // A sub-group; `handlers` run as middleware for every path below it.
  Router Group(std::string_view prefix, std::vector<Handler> handlers = {});
  const std::string& Prefix() const { return prefix_; }

 private:
  friend class App;
  Router(App* app, std::string prefix) : app_(app), prefix_(std::move(prefix)) {}
  App* app_;
  std::string prefix_;
};

// ---------------------------------------------------------------------------
// The application.

struct Config {
  size_t bodyLimit = 4 * 1024 * 1024;   // larger request bodies get 413
  size_t headerLimit = 16 * 1024;       // larger request heads get 431
  ErrorHandler errorHandler;            // DefaultErrorHandler when empty
  bool printRoutes = false;             // print the routing table as a listener starts
  // Network I/O threads, each with its own queue; 0: one per core the
  // process may run on.
  int ioThreads = 0;
  // Threads that take over the queue of an I/O thread whose handler blocks,
  // at most; 0: 16 per core, at least 64.
  size_t maxWorkers = 0;
  // A request head must be complete this long after the connection opened or
  // its first byte came; 0 = no limit.
  std::chrono::milliseconds headTimeout{30000};
  // Idle time-out of a keep-alive connection between requests; 0 = none.
  std::chrono::milliseconds idleTimeout{120000};
  // Open HTTP connections at most (upgraded WebSocket connections do not
  // count); a connection beyond it is closed as soon as accepted. 0: 4096, or
  // less when the process's descriptor limit is lower.
  size_t maxConnections = 0;
};

struct TlsFiles {
  std::string certFile;  // PEM certificate chain
  std::string keyFile;   // PEM private key
};

class App : public Router {
 public:
  explicit App(Config config = {});
  ~App();  // shuts down (no deadline) if still serving
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Config& GetConfig() const;

  // Starts listening on an IPv4 address ("0.0.0.0:19999", ":8080",
  // "127.0.0.1:0") and returns at once with the bound port; with `tls` the
  // listener speaks TLS 1.2 or later with that certificate pair.
  zel::Result<uint16_t> Bind(std::string_view address, std::optional<TlsFiles> tls = {});
  // Bind, then block until Shutdown. Errors: the address, the port or the
  // certificate pair cannot be used.
  zel::Error Listen(std::string_view address);
  zel::Error ListenTLS(std::string_view address, const std::string& certFile,
                       const std::string& keyFile);

  // Graceful shutdown: listeners close at once, idle connections are closed,
  // running requests finish and their connections close; after `deadline`
  // whatever remains is closed. Blocking Listen calls then return.
  zel::Error Shutdown();
  zel::Error ShutdownWithTimeout(std::chrono::milliseconds deadline);

  // The routing table as printed with printRoutes.
  std::string RouteTable() const;

  struct Core;
  Core& core() { return *core_; }

 private:
  friend class Router;
  std::shared_ptr<Core> core_;
};

// ---------------------------------------------------------------------------
// Forwarding a request to another server (reverse proxy).

struct ForwardTarget {
  std::string scheme = "http";  // "http" or "https"
  std::string host;             // IP address or host name
  std::string port;             // as text
  std::chrono::milliseconds timeout{60000};  // whole exchange
  // HTTPS: verify the server's certificate against caFile / caPath, or the
  // system's default authorities when both are empty.
  bool verifyPeer = true;
  std::string caFile;
  std::string caPath;
};

// Sends the request of `ctx` (method, path and query as received, headers less
// "Connection", body) to the target and streams its answer back through `ctx`
// (status, headers less "Connection" and "Server", body). Returns an error, with
// the response of `ctx` untouched, when no answer could be had (bad target,
// connect, TLS, time-out); an error after the answer began only closes the
// client connection.
zel::Error Forward(Ctx& ctx, const ForwardTarget& target);

}  // namespace platform::web
