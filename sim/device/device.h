// A simulated managed device (its server) on one loopback address, for tests:
//
//  - search: listens on UDP port 5600 of every address (shared with other
//    instances and other responders by SO_REUSEADDR) and answers each search
//    frame from its own address with a 40-byte head and the JSON of its
//    description, sent back to the searching socket;
//  - HTTP and/or HTTPS (certificate pair of the test's CA): the login
//    "/tessil/v1/system/auth/login", the upgrade configuration and upload
//    "/tessil/v1/node/upgrade/config" and ".../upload", and any other path
//    with scripted answers (status, body, delay); every request is recorded;
//  - WebSocket "/tessil/v1/ws" on the same server(s), pinging each client
//    every second (switchable, on open links too; DropLinks ends those
//    open), sending uniform frames on request.
//
//   auto dev = sim::device::Device::Start({.ip = "127.0.0.9", .sn = "SN9", .modelId = 4097});
//   dev->WaitFor([](const Request& r) { return r.path == "/tessil/v1/system/auth/login"; }, 3s);
//   dev->SendFrame(0xC0104, R"({"projectId":"p1"})");
//   dev->MoveTo("127.0.0.12");                       // answers from the new address from now on
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zel/result.h"

#include "platform/web/web.h"
#include "platform/web/websocket.h"

namespace sim::device {

struct Options {
  std::string ip = "127.0.0.9";
  std::string sn = "SIM0001";
  int64_t modelId = 4097;
  std::string modelName = "SimDevice";
  std::string deviceName = "sim device";
  bool http = true;   // serve plain HTTP (and ws)
  bool https = false; // serve HTTPS (and wss)
  std::string certFile{}, keyFile{};  // for https
  uint16_t httpPort = 0, httpsPort = 0;  // 0: chosen by the system
  uint16_t searchPort = 5600;
  bool answerSearch = true;
  bool listWebsocket = true;  // list a "websocket" protocol entry
  int loginCode = 0;          // code of the login answer
  std::string token = "token-of-sim";
  std::string password{};     // expected login password (Base64 text); empty: any
  bool ping = true;           // ping each WebSocket client every second
  // The "http" entry of the description is a plain server that answers as
  // the device does but keeps only the first kKeptBody bytes of each request
  // body (Request::bodyBytes has the whole size): for uploads of any size.
  bool countUploads = false;
  // Where the HTTP(S) servers listen; empty: `ip`. "0.0.0.0" keeps them
  // reachable at any loopback address the device moves to.
  std::string serverBind{};
};

struct Request {
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::chrono::steady_clock::time_point at;
  bool secure = false;
  uint64_t bodyBytes = 0;  // the body's whole size (set by the counting server)
};

// What the counting server keeps of a request body.
inline constexpr size_t kKeptBody = 64 * 1024;

class CountingServer;

// What the device does with a project export request
// ("/tessil/v1/project-file/export"): send `reports` as 0xC0100 frames, wait
// `delay` (a cancel, DELETE on the same path, ends the wait and the answer
// becomes a failed envelope), then answer `file` as the exported per-device
// project file.
struct ExportScript {
  std::vector<std::string> reports;  // JSON of each progress report
  std::chrono::milliseconds delay{0};
  std::string file;
};

// The log pack ("/tessil/v1/node/compresslog"): with `withPath` the answer's
// data is {"path": "/tessil/v1/node/compresslog/file"}, where a GET then
// streams `pack`, with or without a Content-Length.
struct LogScript {
  bool withPath = true;
  bool withLength = true;
  std::string pack = "PK-log-pack";
  std::chrono::milliseconds delay{0};
};

struct Answer {
  int status = 200;
  std::string body = "{\"code\":0,\"message\":\"ok\",\"data\":null}";
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};
};

class Device {
 public:
  static zel::Result<std::unique_ptr<Device>> Start(Options options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Options& options() const { return options_; }
  uint16_t HttpPort() const { return httpPort_; }
  uint16_t HttpsPort() const { return httpsPort_; }
  uint16_t CountingPort() const { return countingPort_; }  // with countUploads
  // The description the device answers the search with (JSON).
  std::string Description() const;

  // Scripted answer for a path (exact, without query).
  void Script(const std::string& path, Answer answer);
  // While held, requests to `path` are recorded but not answered (a device
  // that answers late); Release lets them, and those after, be answered.
  void Hold(const std::string& path);
  void Release(const std::string& path);
  void SetAnswerSearch(bool on);
  void SetPinging(bool on);
  // Answers the search from `ip` from now on (the servers stay where they are
  // unless `moveServers`).
  zel::Error MoveTo(const std::string& ip);

  std::vector<Request> Requests() const;
  bool WaitFor(const std::function<bool(const Request&)>& match, std::chrono::milliseconds timeout) const;
  // Number of open WebSocket links, and waiting for a count.
  size_t Links() const;
  bool WaitLinks(size_t n, std::chrono::milliseconds timeout) const;
  // Sends a uniform frame {header sn/seq/source, data TLV `tag` with `json`}
  // to every link; or raw bytes.
  void SendFrame(uint32_t tag, const std::string& json, const std::string& sn = {});
  void SendRaw(const std::string& bytes);
  void DropLinks();
  // Searches the device has answered.
  int SearchesAnswered() const;

  void Stop();

  // The project the device belongs to ("tessil/v1/project-file": GET answers
  // it, POST and PUT set it, DELETE with its identifier clears it); JSON
  // {"identify","name","updateTime"}, empty identifier for none.
  std::string Project() const;
  void SetProject(const std::string& json);
  void SetExport(ExportScript script);
  void SetLogs(LogScript script);
  // Export requests that a cancel ended.
  int ExportsCancelled() const;

  // One part of a recorded multipart body: its headers and content; empty
  // when the body has no part named `name`.
  struct Part {
    std::string headers, content;
  };
  static Part MultipartPart(const Request& request, const std::string& name);
  // A per-device project file as a device exports it: magic, header
  // {"version","MD5"}, description with one node {modelId, sn, ip,
  // deviceName, fileType, nodeVersion}, and one block of `content`.
  // `broken`: "" a good file, "md5" a wrong digest, "tag" a wrong block tag,
  // "short" the block cut short.
  static std::string ProjectFile(const std::string& sn, const std::string& projectId, const std::string& projectName,
                                 const std::string& content, const std::string& broken = "");

  // A uniform frame as the device writes it.
  static std::string Frame(uint32_t tag, const std::string& json, const std::string& sn, uint32_t seq);
  // The search answer: 40 bytes of head, then the JSON.
  static std::string SearchAnswer(const std::string& json);

 private:
  explicit Device(Options o) : options_(std::move(o)) {}
  zel::Error StartServers();
  zel::Error StartCounting();
  friend class CountingServer;
  // The scripted or login answer to `r` (the default answer otherwise).
  Answer AnswerOf(const Request& r) const;
  void SearchLoop();
  void Record(Request r);
  // The project, export and log resources; false when `c` is none of them.
  bool ServeResource(platform::web::Ctx& c, const Request& r, zel::Error& result);

  Options options_;
  std::unique_ptr<platform::web::App> http_, https_;
  uint16_t httpPort_ = 0, httpsPort_ = 0, countingPort_ = 0;
  std::shared_ptr<CountingServer> counting_;
  int searchFd_ = -1, answerFd_ = -1, wake_ = -1;
  std::thread search_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Request> requests_;
  std::map<std::string, Answer> scripts_;
  std::set<std::string> held_;
  std::vector<std::shared_ptr<platform::web::WsConn>> links_;
  bool answerSearch_ = true;
  // Shared with every link: while true, its pings are left out.
  std::shared_ptr<std::atomic<bool>> pingPaused_ = std::make_shared<std::atomic<bool>>(false);
  int answered_ = 0;
  uint32_t seq_ = 0;
  std::string answerIP_;
  std::string project_ = R"({"identify":"","name":"","updateTime":0})";
  ExportScript export_;
  LogScript logs_;
  uint64_t cancelGeneration_ = 0;
  int exportsCancelled_ = 0;
};

}  // namespace sim::device
