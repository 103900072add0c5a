#include "corvane/plugin/servicehandler/trellum/devicediscovery/devicediscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::devicediscovery {
namespace {

namespace uniform = protocol::uniform;
namespace tag = datacenter::api::tag;
using protocol::binary::Bytes;
using protocol::binary::ByteView;

// How often the reading task looks whether it is to end.
constexpr int kPollMillis = 250;
// The pause after a failed read before the next one.
constexpr auto kReadErrorPause = std::chrono::milliseconds(100);

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(text[0]));
  return text;
}

}  // namespace

// The listening socket, shared by the component and its reading task.
struct Responder::Listener {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  bool reading = false;  // the reading task has not ended yet

  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  void Ended() {
    std::lock_guard lock(mu);
    reading = false;
    cv.notify_all();
  }
  void WaitEnded() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !reading; });
  }
};

Responder::Responder() = default;

Responder::~Responder() {
  if (listener_) {
    listener_->stop = true;
    listener_->WaitEnded();
  }
}

uint16_t Responder::Port() const { return listener_ ? listener_->port : 0; }

zel::Error Responder::OnInit(const std::string& initParm) {
  if (initParm.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  return zel::json::Unmarshal(initParm, config_);
}

zel::Error Responder::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Errorf("failed to get logger, err:%v", "no default logger");
  return {};
}

zel::Error Responder::OnRun() {
  // A listener that cannot be had is logged; the program runs on without it.
  auto fail = [&] {
    logger_->Error("udp listen error, port is : %d", config_.Port);
    return zel::Error();
  };
  auto listener = std::make_shared<Listener>();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(config_.Port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (config_.Port < 0 || config_.Port > 65535 ||
      (!config_.IP.empty() && ::inet_pton(AF_INET, config_.IP.c_str(), &addr.sin_addr) != 1)) {
    return fail();
  }
  listener->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (listener->fd < 0 ||
      ::bind(listener->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail();
  }
  socklen_t len = sizeof addr;
  if (::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail();
  listener->port = ntohs(addr.sin_port);
  listener->reading = true;
  listener_ = listener;
  zel::Error started = Exception ? Exception->Start([this, listener] { ReadLoop(listener); })
                                 : zel::Error("no exception manager");
  if (started) {
    listener->Ended();
    logger_->Error("udp listen error, port is : %d: %v", config_.Port, started);
    return {};
  }
  logger_->Info("udp listening in port: %s ", std::to_string(listener->port));
  return {};
}

void Responder::ReadLoop(std::shared_ptr<Listener> listener) {
  struct Done {
    Listener& l;
    ~Done() { l.Ended(); }
  } done{*listener};
  while (!listener->stop) {
    pollfd p{listener->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMillis);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    Bytes buf(api::MaxDatagramLength, 0);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ready < 0 ? -1
                                : ::recvfrom(listener->fd, buf.data(), buf.size(), 0,
                                             reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // One failed read does not end the responder: log it and read on.
      logger_->Error("udp read error : %s ", ErrnoText(errno));
      std::this_thread::sleep_for(kReadErrorPause);
      continue;
    }
    std::string text(buf.begin(), buf.begin() + n);
    if (auto nl = text.find('\n'); nl != std::string::npos) text.erase(nl, 1);
    logger_->Trace("server read data: %s", text);
    auto answer = Answer(ByteView(buf.data(), static_cast<size_t>(n)));
    if (!answer) continue;
    if (::sendto(listener->fd, answer->data(), answer->size(), 0,
                 reinterpret_cast<const sockaddr*>(&from), fromLen) < 0) {
      logger_->Error("write udp message error. %s ", ErrnoText(errno));
    }
  }
}

std::optional<Bytes> Responder::Answer(ByteView datagram) {
  if (datagram.empty()) {
    logger_->Info(" recvMsgHandler invalid data ");
    return std::nullopt;
  }
  auto tlv = uniform::DecodeUniformFrameToTLV(datagram);
  if (!tlv) {
    logger_->Info(" recvMsgHandler decode err");
    return std::nullopt;
  }
  if (tlv->CommandCode != api::DeviceDiscoveryCmdCode) {
    logger_->Warn("recv udp data command code is not matched (%d), recv: %d",
                  api::DeviceDiscoveryCmdCode, tlv->CommandCode);
    return std::nullopt;
  }
  auto feature = DataCenter->GetData(tag::DataCenterFeatureXMLConfig);
  if (!feature.ok()) {
    logger_->Error("get feature config failed: %+v", feature.error());
    return std::nullopt;
  }
  const auto* cfg = zel::AnyCast<protocol::config::FeatureConfig>(*feature);
  if (cfg == nullptr) {
    logger_->Error("get feature config failed: %s", "data type error");
    return std::nullopt;
  }
  protocol::model::Device device;
  device.ModelID = cfg->Device.ModelID;
  auto json = zel::json::TryMarshal(device);
  if (!json.ok()) {
    logger_->Error(" access vandrel request body data error: %s ", json.error());
    return std::nullopt;
  }
  const ByteView data(reinterpret_cast<const uint8_t*>(json->data()), json->size());
  const Bytes tlvBody = uniform::MakeTLVRequestBody(api::DeviceDiscoveryCmdCode, 0,
                                                    static_cast<uint16_t>(data.size()), data);
  auto frame = uniform::MakeUniformData(uniform::MakeFrameBody(tlvBody, 1, 0));
  if (!frame.ok()) {
    logger_->Error(" access vandrel request body data error: %s ", frame.error());
    return std::nullopt;
  }
  return *frame;
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Responder>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::devicediscovery
