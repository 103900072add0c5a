#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

namespace platform::web::testing {

namespace {

size_t OnBody(char* p, size_t size, size_t n, void* user) {
  static_cast<Reply*>(user)->body.append(p, size * n);
  return size * n;
}

size_t OnHeader(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<Reply*>(user);
  std::string line(p, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r->headers[name] = value;
    r->rawHeaders.push_back(line);
  }
  return size * n;
}

}  // namespace

Reply Fetch(const std::string& method, const std::string& url, const std::string& body,
            const FetchOptions& opt) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, opt.timeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (opt.pathAsIs) curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  if (opt.http10) curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (!opt.caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, opt.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_slist* hs = nullptr;
  for (const auto& h : opt.headers) hs = curl_slist_append(hs, h.c_str());
  if (hs) curl_easy_setopt(c, CURLOPT_HTTPHEADER, hs);
  curl_mime* mime = nullptr;
  if (!opt.parts.empty()) {
    mime = curl_mime_init(c);
    for (const auto& p : opt.parts) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.value.data(), p.value.size());
      if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
      if (!p.type.empty()) curl_mime_type(part, p.type.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
  } else if (!body.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) r.error = curl_easy_strerror(rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  if (mime) curl_mime_free(mime);
  if (hs) curl_slist_free_all(hs);
  curl_easy_cleanup(c);
  return r;
}

std::string RawExchange(int port, const std::string& bytes, int timeoutMs) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buf[4096];
    for (;;) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, timeoutMs) <= 0) break;
      ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return out;
}

RawConn::RawConn(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConn::~RawConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConn::Send(const std::string& bytes) {
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int RawConn::Pump(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd pfd{fd_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return -1;
  char buf[4096];
  ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
  if (got <= 0) return 0;
  received_.append(buf, static_cast<size_t>(got));
  return 1;
}

bool RawConn::ReadUntil(const std::string& until, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received_.find(until) == std::string::npos) {
    if (Pump(deadline) <= 0) return false;
  }
  return true;
}

bool RawConn::WaitClosed(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int got = Pump(deadline);
    if (got <= 0) return got == 0;
  }
}

RawWs::~RawWs() { CloseSocket(); }

void RawWs::CloseSocket() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawWs::SendAll(const std::string& data) {
  if (ssl_) return SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
  return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

std::string RawWs::Connect(int port, const std::string& path, const std::string& extraHeaders,
                           bool tls) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (tls) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) return {};
  }
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n" + extraHeaders + "\r\n";
  if (!SendAll(req)) return {};
  std::string head;
  char ch;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!ReadExact(&ch, 1, 5000)) break;
    head += ch;
  }
  return head;
}

bool RawWs::SendFrame(int opcode, const std::string& payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(mask, 4);
  for (size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return SendAll(f);
}

bool RawWs::ReadExact(char* p, size_t n, int timeoutMs) {
  while (n > 0) {
    pollfd pfd{fd_, POLLIN, 0};
    if (!(ssl_ && SSL_pending(ssl_) > 0) && ::poll(&pfd, 1, timeoutMs) <= 0) return false;
    ssize_t got = ssl_ ? SSL_read(ssl_, p, static_cast<int>(n)) : ::recv(fd_, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool RawWs::ReadFrame(int& opcode, std::string& payload, int timeoutMs) {
  unsigned char h[2];
  if (!ReadExact(reinterpret_cast<char*>(h), 2, timeoutMs)) return false;
  opcode = h[0] & 0x0f;
  uint64_t n = h[1] & 0x7f;
  if (n == 126) {
    unsigned char e[2];
    if (!ReadExact(reinterpret_cast<char*>(e), 2, timeoutMs)) return false;
    n = (e[0] << 8) | e[1];
  } else if (n == 127) {
    unsigned char e[8];
    if (!ReadExact(reinterpret_cast<char*>(e), 8, timeoutMs)) return false;
    n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | e[i];
  }
  payload.assign(n, '\0');
  return n == 0 || ReadExact(payload.data(), n, timeoutMs);
}

}  // namespace platform::web::testing
