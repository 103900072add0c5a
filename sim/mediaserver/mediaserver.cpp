#include "sim/mediaserver/mediaserver.h"

#include <cstdlib>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zel/format.h"

namespace sim::mediaserver {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
uint16_t Get16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// `text` in a NUL-padded field of `width` bytes (cut when longer).
void PutText(std::vector<uint8_t>& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
}

struct Content {
  uint16_t tag;
  std::vector<uint8_t> value;
};

// The contents of a datagram; false when it is not a whole frame.
bool Split(const std::vector<uint8_t>& d, std::vector<Content>& out) {
  if (d.size() < 12) return false;
  std::size_t at = 12;
  while (at < d.size()) {
    if (d.size() - at < 4) return false;
    const uint16_t tag = Get16(d, at);
    const uint16_t len = Get16(d, at + 2);
    at += 4;
    if (d.size() - at < len) return false;
    out.push_back({tag, std::vector<uint8_t>(d.begin() + at, d.begin() + at + len)});
    at += len;
  }
  return true;
}

uint16_t NextSequence() {
  static std::mutex mu;
  static uint16_t seq = 0;
  std::lock_guard lock(mu);
  return ++seq;
}

zel::Result<sockaddr_in> Addr(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return zel::Errorf("bad address %s", ip);
  return a;
}

}  // namespace

std::vector<uint8_t> MediaServer::Packet(uint16_t tag, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> out;
  Put32(out, 0x55CC55CC);
  Put16(out, 0);
  Put16(out, 0x0101);
  Put16(out, NextSequence());
  Put16(out, static_cast<uint16_t>(4 + value.size()));
  Put16(out, tag);
  Put16(out, static_cast<uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

std::vector<uint8_t> MediaServer::DetectionValue(const Options& o) {
  std::vector<uint8_t> v;
  PutText(v, o.hostName, 64);
  PutText(v, o.ip.empty() ? o.bindIP : o.ip, 16);
  PutText(v, o.softName, 32);
  PutText(v, o.softVersion, 32);
  return v;
}

std::vector<uint8_t> MediaServer::ProgramValue(const std::vector<Program>& programs,
                                               std::size_t first, std::size_t count,
                                               std::size_t total) {
  std::vector<uint8_t> v;
  for (std::size_t i = first; i < first + count && i < programs.size(); ++i) {
    Put32(v, static_cast<uint32_t>(total));
    Put32(v, static_cast<uint32_t>(i));
    Put32(v, programs[i].id);
    PutText(v, programs[i].name, 128);
    v.push_back(programs[i].isEmpty);
  }
  return v;
}

zel::Result<std::unique_ptr<MediaServer>> MediaServer::Start(Options options) {
  std::unique_ptr<MediaServer> s(new MediaServer(std::move(options)));
  if (s->options_.programsPerPacket == 0) s->options_.programsPerPacket = 1;
  auto addr = Addr(s->options_.bindIP, s->options_.port);
  if (!addr) return addr.error();
  s->fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s->fd_ < 0) return zel::Errorf("socket: %s", std::strerror(errno));
  if (::bind(s->fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return zel::Errorf("bind %s:%d: %s", s->options_.bindIP, s->options_.port,
                       std::strerror(errno));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(s->fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  s->port_ = ntohs(bound.sin_port);
  s->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wake_ < 0) return zel::Errorf("eventfd: %s", std::strerror(errno));
  s->thread_ = std::thread([p = s.get()] { p->Loop(); });
  return s;
}

MediaServer::~MediaServer() {
  Stop();
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

void MediaServer::Stop() {
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void MediaServer::Loop() {
  std::vector<uint8_t> buf(65536);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n =
        ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    Handle(std::vector<uint8_t>(buf.begin(), buf.begin() + n), ip, ntohs(from.sin_port));
  }
}

void MediaServer::Handle(const std::vector<uint8_t>& datagram, const std::string& ip,
                         uint16_t port) {
  std::vector<Content> contents;
  if (!Split(datagram, contents) || contents.empty()) return;
  Request r;
  r.fromIP = ip;
  r.fromPort = port;
  const Content& first = contents.front();
  r.prefixOK = first.tag == 255 && first.value == std::vector<uint8_t>(64, 0);
  const Content& own = contents.size() > 1 ? contents[1] : first;
  r.tag = own.tag;
  if (own.tag >= 130 && own.tag <= 132) {
    for (std::size_t i = 0; i + 4 <= own.value.size(); i += 4) {
      r.ids.push_back(own.value[i] | (own.value[i + 1] << 8) | (own.value[i + 2] << 16) |
                      (static_cast<uint32_t>(own.value[i + 3]) << 24));
    }
  }
  std::vector<Program> programs;
  bool answer = false;
  {
    std::lock_guard lock(mu_);
    if (!r.ids.empty()) {
      if (r.tag == 130) state_.selected = r.ids.front();
      if (r.tag == 131 || r.tag == 132) {
        state_.played = r.ids.front();
        state_.playTag = r.tag;
      }
    }
    programs = options_.programs;
    requests_.push_back(r);
    peerIP_ = ip;
    peerPort_ = port;
    answer = options_.answerProbe && !silent_;
  }
  cv_.notify_all();
  if (r.tag == 128 && answer) {
    SendRaw(ip, port, Packet(1, DetectionValue(options_)));
  } else if (r.tag == 129) {
    const std::size_t per = options_.programsPerPacket;
    for (std::size_t i = 0; i < programs.size(); i += per) {
      SendRaw(ip, port, Packet(129, ProgramValue(programs, i, per, programs.size())));
    }
  }
}

std::vector<Request> MediaServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<Program> MediaServer::Programs() const {
  std::lock_guard lock(mu_);
  return options_.programs;
}

void MediaServer::SetSilent(bool silent) {
  std::lock_guard lock(mu_);
  silent_ = silent;
}

std::string MediaServer::PeerIP() const {
  std::lock_guard lock(mu_);
  return peerIP_;
}

uint16_t MediaServer::PeerPort() const {
  std::lock_guard lock(mu_);
  return peerPort_;
}

std::string MediaServer::Execute(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd.empty()) return "";
  auto done = [](const zel::Error& err) { return err ? "error: " + err.Text() : std::string("ok"); };
  const std::string ip = PeerIP();
  const uint16_t port = PeerPort();
  const bool needsPeer = cmd == "offline" || cmd == "update" || cmd == "delete";
  if (needsPeer && ip.empty()) return "error: no console has sent anything yet";
  if (cmd == "offline") return done(SendOffline(ip, port));
  if (cmd == "update") {
    uint16_t tag = 3;
    std::vector<Program> programs;
    for (std::string word; in >> word;) {
      const auto colon = word.find(':');
      if (colon == std::string::npos) {
        tag = static_cast<uint16_t>(std::atoi(word.c_str()));
        continue;
      }
      programs.push_back({static_cast<uint32_t>(std::strtoul(word.substr(0, colon).c_str(),
                                                             nullptr, 10)),
                          word.substr(colon + 1), 1});
    }
    if (tag != 3 && tag != 5) return "error: an update is tag 3 or 5";
    return done(SendProgramUpdate(ip, port, tag, programs));
  }
  if (cmd == "delete") {
    std::vector<uint32_t> ids;
    for (uint32_t id; in >> id;) ids.push_back(id);
    return done(SendProgramDelete(ip, port, ids));
  }
  if (cmd == "programs") {
    int n = -1;
    std::string prefix = "Program";
    in >> n >> prefix;
    if (n < 0) return "error: programs wants a count";
    std::vector<Program> programs;
    for (int i = 1; i <= n; ++i) {
      programs.push_back({static_cast<uint32_t>(i), prefix + " " + std::to_string(i), 1});
    }
    SetPrograms(std::move(programs));
    return "ok";
  }
  if (cmd == "silence") {
    std::string v;
    in >> v;
    if (v != "on" && v != "off") return "error: silence on|off";
    SetSilent(v == "on");
    return "ok";
  }
  if (cmd == "state") {
    const PlayState s = State();
    return "selected " + std::to_string(s.selected) + " played " + std::to_string(s.played) +
           " tag " + std::to_string(s.playTag) + " peer " + ip + ":" + std::to_string(port);
  }
  return "error: unknown command " + cmd;
}

PlayState MediaServer::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

void MediaServer::SetPrograms(std::vector<Program> programs) {
  std::lock_guard lock(mu_);
  options_.programs = std::move(programs);
}

bool MediaServer::WaitForRequest(const std::function<bool(const Request&)>& match,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout,
                      [&] { return std::any_of(requests_.begin(), requests_.end(), match); });
}

zel::Error MediaServer::SendOffline(const std::string& ip, uint16_t port) {
  return SendRaw(ip, port, Packet(2, DetectionValue(options_)));
}

zel::Error MediaServer::SendProgramUpdate(const std::string& ip, uint16_t port, uint16_t tag,
                                          const std::vector<Program>& programs) {
  return SendRaw(ip, port,
                 Packet(tag, ProgramValue(programs, 0, programs.size(), programs.size())));
}

zel::Error MediaServer::SendProgramDelete(const std::string& ip, uint16_t port,
                                          const std::vector<uint32_t>& ids) {
  std::vector<uint8_t> v;
  for (uint32_t id : ids) Put32(v, id);
  return SendRaw(ip, port, Packet(6, v));
}

zel::Error MediaServer::SendRaw(const std::string& ip, uint16_t port,
                                const std::vector<uint8_t>& bytes) {
  auto a = Addr(ip, port);
  if (!a) return a.error();
  if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&*a),
               sizeof *a) < 0) {
    return zel::Errorf("sendto %s:%d: %s", ip, port, std::strerror(errno));
  }
  return {};
}

}  // namespace sim::mediaserver
