// Outbound HTTP and HTTPS requests (libcurl), one request per call.
//
//   platform::http::Request req;
//   req.method = "POST";
//   req.url = "https://192.168.0.9:443/tessil/v1/system/auth/login";
//   req.headers = {{"Content-Type", "application/json"}};
//   req.body = R"({"username":"admin"})";
//   req.timeout = std::chrono::seconds(2);       // whole exchange
//   auto res = platform::http::Do(req);          // TLS trust: DeviceTrust()
//   if (res.ok()) use(res->status, res->body);
//
// Rules every request follows: only http and https URLs; redirects are not
// followed (a 3xx is the answer); a body is sent with its exact
// Content-Length, never chunked and without "Expect: 100-continue"; HTTPS
// always verifies the server's certificate and name. Time-outs: `timeout`
// bounds the whole exchange, `connectTimeout` the TCP and TLS set-up, and
// `stallTimeout` aborts a transfer during which no byte moved for that long
// (for uploads and downloads of any size, where a total bound does not fit).
// A blocking call: callers on a web-server I/O thread call zel::MayBlock()
// first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/result.h"

namespace platform::http {

// Which certificates a client trusts for the managed devices' servers: a PEM
// file of authorities or of the devices' own certificates, a directory of
// hashed PEM files (c_rehash form), or, with both empty, the system's store.
struct Trust {
  std::string caFile;
  std::string caPath;
  bool operator==(const Trust&) const = default;
};

// The process-wide trust for managed devices, used by every request that does
// not name its own (the discovery login, the device links, the proxy, the
// firmware distribution). Set once at start from the program's configuration.
void SetDeviceTrust(Trust trust);
Trust DeviceTrust();

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (compared without regard to case), or
// empty.
std::string_view HeaderValue(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;  // "http://host:port/path?query" or "https://..."
  Headers headers;  // sent as given, in order; a value may be empty

  // The body, sent whole (with Content-Length) unless `upload` is set.
  std::string body;
  // Streamed body: called for the next bytes into `buf` (at most `max`);
  // returns the count, 0 only at the end, or an error that aborts the request.
  // The body's length must be `uploadLength` exactly: a source that ends
  // early or runs long fails the request.
  std::function<zel::Result<size_t>(char* buf, size_t max)> upload;
  int64_t uploadLength = 0;

  std::chrono::milliseconds timeout{0};         // whole exchange; 0 = none
  std::chrono::milliseconds connectTimeout{0};  // TCP and TLS set-up; 0 = libcurl's 300 s
  std::chrono::milliseconds stallTimeout{0};    // no byte moved this long; 0 = none

  // Streamed answer: each piece of the body as it arrives (the response's
  // `body` stays empty); returning false aborts the request.
  std::function<bool(std::string_view)> onBody;
  // With onBody: called once with the final answer's headers, before its
  // first body piece (not at all for an empty body).
  std::function<void(const Headers&)> onHeaders;

  // Trusted certificates for https; by default the managed devices' trust.
  Trust trust = DeviceTrust();
};

struct Response {
  int status = 0;
  Headers headers;  // of the final answer, in received order
  std::string body;
};

// `text` as the value of a quoted header parameter (the filename="..." of a
// multipart part): '"' and '\' get a backslash before them.
std::string QuoteEscape(std::string_view text);

// Sends the request and waits for the whole answer. Any HTTP status is a
// success; the error is for a request that got no (complete) answer, with a
// text of the form "<METHOD> <url>: <reason>".
zel::Result<Response> Do(const Request& request);

// A client that keeps its connections: a request reuses an idle connection of
// an earlier one to the same scheme, host and port (libcurl's connection
// cache of the transfer it runs on). Several requests may run at once, each
// on a transfer of its own; at most `maxIdle` finished transfers, with their
// connections, are kept for the next requests. Same rules and errors as Do.
class Client {
 public:
  explicit Client(size_t maxIdle = 4);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  zel::Result<Response> Do(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
