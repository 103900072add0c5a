#include "sim/device/device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "zel/blocking.h"

namespace sim::device {

namespace {

using namespace std::chrono_literals;

void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
uint32_t Get32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// CRC-16/X-25 of the frame's checksums.
uint16_t Crc(std::string_view d) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : d) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

std::string Tlv(uint32_t code, std::string_view data) {
  std::string s;
  Put32(s, code);
  Put16(s, 0);
  Put16(s, static_cast<uint16_t>(data.size()));
  s.append(data);
  return s;
}

// Frame head (22) and body head (10) in front of `tlvs`.
std::string Wrap(const std::string& tlvs, uint32_t seq) {
  std::string body;
  Put32(body, seq);
  Put16(body, 1);
  Put16(body, 0);
  body.push_back(0);
  body.push_back(0);
  body += tlvs;
  std::string head;
  head += "ZEPH";
  head.push_back(0);  // priority and version
  head.push_back(1);  // frame type
  Put32(head, 0);
  Put32(head, 0);
  Put16(head, 0);
  Put16(head, static_cast<uint16_t>(body.size()));  // everything behind the head
  Put16(head, Crc(body));
  Put16(head, Crc(head));  // over the 20 bytes before it
  return head + body;
}

std::string JsonQuote(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o.push_back('\\');
    o.push_back(c);
  }
  return o + "\"";
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int BindUdp(const std::string& ip, uint16_t port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string Device::Frame(uint32_t tag, const std::string& json, const std::string& sn, uint32_t seq) {
  std::string header = "{\"seq\":" + std::to_string(seq) + ",\"sn\":" + JsonQuote(sn) + ",\"source\":\"Dravik\"}";
  return Wrap(Tlv(0x00102101, header) + Tlv(tag, json), seq);
}

std::string Device::SearchAnswer(const std::string& json) {
  std::string f = Wrap(Tlv(0x10001, json), 0);
  return f;  // 22 + 10 + 8 bytes of head, then the JSON
}

std::string Device::Description() const {
  std::lock_guard lock(mu_);
  std::string protos;
  auto add = [&](uint16_t port, const char* type) {
    if (!protos.empty()) protos += ",";
    protos += "{\"port\":" + std::to_string(port) + ",\"linkType\":\"" + type + "\",\"protocolType\":\"tcp\"}";
  };
  if (options_.http) add(counting_ ? countingPort_ : httpPort_, "http");
  if (options_.https) add(httpsPort_, "https");
  if (options_.listWebsocket) add(options_.https ? httpsPort_ : httpPort_, "websocket");
  return "{\"modelId\":" + std::to_string(options_.modelId) + ",\"modelName\":" + JsonQuote(options_.modelName) +
         ",\"SN\":" + JsonQuote(options_.sn) + ",\"deviceName\":" + JsonQuote(options_.deviceName) +
         ",\"ip\":\"0.0.0.0\",\"protocols\":[" + protos + "],\"online\":0}";
}

zel::Result<std::unique_ptr<Device>> Device::Start(Options options) {
  std::unique_ptr<Device> d(new Device(std::move(options)));
  d->answerSearch_ = d->options_.answerSearch;
  d->pingPaused_->store(!d->options_.ping);
  d->answerIP_ = d->options_.ip;
  if (auto err = d->StartServers()) return err;
  if (d->options_.countUploads) {
    if (auto err = d->StartCounting()) return err;
  }
  d->searchFd_ = BindUdp("0.0.0.0", d->options_.searchPort, true);
  if (d->searchFd_ < 0) return zel::Error("sim device: cannot bind the search port: " + std::string(strerror(errno)));
  d->answerFd_ = BindUdp(d->options_.ip, 0, false);
  if (d->answerFd_ < 0) return zel::Error("sim device: cannot bind " + d->options_.ip + ": " + strerror(errno));
  d->wake_ = ::eventfd(0, EFD_CLOEXEC);
  d->search_ = std::thread([p = d.get()] { p->SearchLoop(); });
  return d;
}

zel::Error Device::StartServers() {
  auto setup = [this](platform::web::App& app, bool secure) {
    app.Get("/tessil/v1/ws", [this](platform::web::Ctx& c) {
      platform::web::WsOptions opts;
      opts.pingPeriod = 1s;
      opts.pingPaused = pingPaused_;
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<platform::web::WsConn> conn) {
            {
              std::lock_guard lock(mu_);
              links_.push_back(conn);
              cv_.notify_all();
            }
            std::weak_ptr<platform::web::WsConn> weak = conn;
            conn->Start({.onMessage = [](platform::web::WsMessage) {},
                         .onClose =
                             [this, weak](const std::string&) {
                               std::lock_guard lock(mu_);
                               auto c = weak.lock();
                               std::erase_if(links_, [&](const auto& l) { return !l || l == c || l->Closed(); });
                               cv_.notify_all();
                             }});
          },
          opts);
    });
    app.Use("/", [this, secure](platform::web::Ctx& c) {
      if (c.IsWebSocketUpgrade()) return c.Next();
      Request r;
      r.method = std::string(c.Method());
      r.path = std::string(c.Path());
      r.query = std::string(c.QueryString());
      for (const auto& [k, v] : c.RequestHeaders()) r.headers[Lower(k)] = v;
      r.body = c.Body();
      r.at = std::chrono::steady_clock::now();
      r.secure = secure;
      Answer a = AnswerOf(r);
      bool scripted = false;
      {
        std::lock_guard lock(mu_);
        scripted = scripts_.count(r.path) > 0;
      }
      Record(r);
      {
        std::unique_lock lock(mu_);
        if (held_.count(r.path) != 0) {
          zel::MayBlock();
          cv_.wait_for(lock, 30s, [&] { return held_.count(r.path) == 0; });
        }
      }
      zel::Error served;
      if (!scripted && ServeResource(c, r, served)) return served;
      if (a.delay.count() > 0) {
        zel::MayBlock();
        std::this_thread::sleep_for(a.delay);
      }
      c.Status(a.status);
      c.Type(a.contentType);
      return c.Send(a.body);
    });
  };
  const std::string bind = options_.serverBind.empty() ? options_.ip : options_.serverBind;
  platform::web::Config cfg;
  cfg.bodyLimit = size_t{2} << 30;
  cfg.ioThreads = 2;
  if (options_.http) {
    http_ = std::make_unique<platform::web::App>(cfg);
    setup(*http_, false);
    auto port = http_->Bind(bind + ":" + std::to_string(options_.httpPort));
    if (!port.ok()) return zel::Error("sim device http: " + port.error().Text());
    httpPort_ = *port;
  }
  if (options_.https) {
    https_ = std::make_unique<platform::web::App>(cfg);
    setup(*https_, true);
    auto port = https_->Bind(bind + ":" + std::to_string(options_.httpsPort),
                             platform::web::TlsFiles{options_.certFile, options_.keyFile});
    if (!port.ok()) return zel::Error("sim device https: " + port.error().Text());
    httpsPort_ = *port;
  }
  return {};
}

void Device::SearchLoop() {
  char buf[2048];
  pollfd fds[2] = {{searchFd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(searchFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A search frame: "ZEPH" and the search command in the first TLV.
    if (n < 40 || std::memcmp(buf, "ZEPH", 4) != 0 || Get32(buf + 32) != 0x10001) continue;
    int fd;
    {
      std::lock_guard lock(mu_);
      if (!answerSearch_) continue;
      fd = answerFd_;
    }
    std::string answer = SearchAnswer(Description());
    if (::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len) > 0) {
      std::lock_guard lock(mu_);
      ++answered_;
      cv_.notify_all();
    }
  }
}

Answer Device::AnswerOf(const Request& r) const {
  Answer a;
  std::lock_guard lock(mu_);
  auto it = scripts_.find(r.path);
  if (it != scripts_.end()) {
    a = it->second;
  } else if (r.path == "/tessil/v1/system/auth/login") {
    bool ok = options_.loginCode == 0 &&
              (options_.password.empty() || r.body.find("\"password\":" + JsonQuote(options_.password)) !=
                                                std::string::npos);
    a.body = ok ? "{\"code\":0,\"message\":\"ok\",\"data\":{\"token\":" + JsonQuote(options_.token) + "}}"
                : "{\"code\":" + std::to_string(options_.loginCode ? options_.loginCode : 401) +
                      ",\"message\":\"bad user\",\"data\":{\"token\":\"\"}}";
  }
  return a;
}

void Device::Record(Request r) {
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(r));
  cv_.notify_all();
}

void Device::Script(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  scripts_[path] = std::move(answer);
}

void Device::Hold(const std::string& path) {
  std::lock_guard lock(mu_);
  held_.insert(path);
}

void Device::Release(const std::string& path) {
  std::lock_guard lock(mu_);
  held_.erase(path);
  cv_.notify_all();
}

void Device::SetAnswerSearch(bool on) {
  std::lock_guard lock(mu_);
  answerSearch_ = on;
}

void Device::SetPinging(bool on) { pingPaused_->store(!on); }

zel::Error Device::MoveTo(const std::string& ip) {
  int fd = BindUdp(ip, 0, false);
  if (fd < 0) return zel::Error("sim device: cannot bind " + ip + ": " + strerror(errno));
  std::lock_guard lock(mu_);
  ::close(answerFd_);
  answerFd_ = fd;
  answerIP_ = ip;
  return {};
}

std::vector<Request> Device::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool Device::WaitFor(const std::function<bool(const Request&)>& match, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return std::any_of(requests_.begin(), requests_.end(), match); });
}

size_t Device::Links() const {
  std::lock_guard lock(mu_);
  return links_.size();
}

bool Device::WaitLinks(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return links_.size() == n; });
}

void Device::SendFrame(uint32_t tag, const std::string& json, const std::string& sn) {
  std::string frame;
  {
    std::lock_guard lock(mu_);
    frame = Frame(tag, json, sn.empty() ? options_.sn : sn, ++seq_);
  }
  SendRaw(frame);
}

void Device::SendRaw(const std::string& bytes) {
  auto payload = platform::web::MakeWsPayload(bytes);
  std::lock_guard lock(mu_);
  for (auto& l : links_) (void)l->Send(payload);
}

void Device::DropLinks() {
  std::vector<std::shared_ptr<platform::web::WsConn>> links;
  {
    std::lock_guard lock(mu_);
    links = links_;
  }
  for (auto& l : links) l->Fail("dropped by the simulator", 1001);
}

int Device::SearchesAnswered() const {
  std::lock_guard lock(mu_);
  return answered_;
}

void Device::Stop() {
  {
    std::lock_guard lock(mu_);
    held_.clear();
    cv_.notify_all();
  }
  if (search_.joinable()) {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    search_.join();
  }
  DropLinks();
  if (http_) (void)http_->ShutdownWithTimeout(1s);
  if (https_) (void)https_->ShutdownWithTimeout(1s);
  counting_.reset();
  for (int* fd : {&searchFd_, &answerFd_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Device::~Device() { Stop(); }

}  // namespace sim::device
