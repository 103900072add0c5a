// A small synchronous HTTP client (libcurl) and a raw WebSocket client for the
// server tests.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace platform::web::testing {

struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names, last value wins
  std::vector<std::string> rawHeaders;
  std::string error;  // curl's error text when the exchange failed
};

struct FetchOptions {
  std::vector<std::string> headers;
  std::string caFile;         // HTTPS: trust this certificate
  long timeoutMs = 10000;
  bool http10 = false;
  bool pathAsIs = false;
  // multipart/form-data parts: {name, value, fileName} (file when fileName set)
  struct Part {
    std::string name, value, fileName, type;
  };
  std::vector<Part> parts;
};

Reply Fetch(const std::string& method, const std::string& url, const std::string& body = {},
            const FetchOptions& opt = {});

// Sends raw bytes on one TCP connection to 127.0.0.1 and returns all that
// comes back until the server closes (or the time-out passes).
std::string RawExchange(int port, const std::string& bytes, int timeoutMs = 5000);

// One plain TCP connection to 127.0.0.1 that the test drives step by step.
class RawConn {
 public:
  explicit RawConn(int port);
  ~RawConn();
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;
  bool Send(const std::string& bytes);
  // What arrives until `until` has been seen (or the server closes, or the
  // time-out passes); the bytes read so far stay in Received().
  bool ReadUntil(const std::string& until, int timeoutMs = 5000);
  // True when the server closes (or resets) the connection within the time.
  bool WaitClosed(int timeoutMs = 5000);
  const std::string& Received() const { return received_; }

 private:
  // One read: 1 bytes came, 0 closed, -1 time passed.
  int Pump(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string received_;
};

// Minimal WebSocket client over a blocking TCP socket to 127.0.0.1.
class RawWs {
 public:
  ~RawWs();
  // Handshake; returns the HTTP status line and head received. With `tls` the
  // connection speaks TLS first (the server's certificate is not checked).
  std::string Connect(int port, const std::string& path, const std::string& extraHeaders = {},
                      bool tls = false);
  bool SendFrame(int opcode, const std::string& payload);
  // Reads one frame; false on close/timeout. Sets opcode and payload.
  bool ReadFrame(int& opcode, std::string& payload, int timeoutMs = 5000);
  void CloseSocket();

 private:
  bool ReadExact(char* p, size_t n, int timeoutMs);
  bool SendAll(const std::string& data);
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

}  // namespace platform::web::testing
