#include "corvane/plugin/hwcontroller/trellum/udp/internal/console.h"

#include <exception>
#include <thread>

#include "zel/format.h"

namespace corvane::hwcontroller::trellum::udp::internal {
namespace {

namespace pudp = protocol::udp;

// Pause after a failed read of the listening socket, so that a socket in a
// lasting error state does not spin.
constexpr std::chrono::milliseconds kReadErrorPause{10};
constexpr std::chrono::milliseconds kFpgaRewritePause{100};

const char* Describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

bool IsEnableLog(uint32_t code) {
  switch (code) {
    case 0xE0000001:
    case 0x000B0000:
    case 0x000B1000:
    case 0xF1001000:
    case 1:
      return false;
    default:
      return true;
  }
}

Console::Console(Base base, std::string listenHost)
    : base_(std::move(base)),
      log_(base_.Logger ? *base_.Logger : zel::DefaultLogger()),
      listenHost_(std::move(listenHost)) {}

Console::~Console() {
  Shutdown();
  // The loops hold `this`; they end promptly once the sockets are closed.
  for (int i = 0; i < 500 && loops_.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

zel::Error Console::Connect() {
  if (zel::Error err = Listen()) return err;
  DialProcessors();
  if (zel::Error err = StartLoops()) log_.Error("udp start loops failed ,err is %v", err);
  Handshake();
  return {};
}

zel::Error Console::Listen() {
  auto conn = UdpSocket::Listen(listenHost_, base_.Config.ListenPort);
  if (!conn.ok()) return zel::Errorf("ListenUDP failed ,err is %v", conn.error());
  std::lock_guard lock(connMu_);
  receiveConn_ = std::move(*conn);
  return {};
}

uint16_t Console::ListenPort() const {
  SocketPtr conn = Get(receiveConn_);
  return conn ? conn->LocalPort() : 0;
}

zel::Error Console::DialUDP(const std::string& ip, SocketPtr& slot) {
  auto conn = UdpSocket::Dial(ip, base_.Config.SendPort);
  if (!conn.ok()) return zel::Errorf("DialUDP failed ,err is %v", conn.error());
  std::lock_guard lock(connMu_);
  slot = std::move(*conn);
  return {};
}

Console::SocketPtr Console::Get(const SocketPtr& slot) const {
  std::lock_guard lock(connMu_);
  return slot;
}

void Console::DialProcessors() {
  for (int i = 0; i < MaxRetryTimes && !stopped_; ++i) {
    zel::Error err = DialUDP(base_.Config.McuIP, mcuSendConn_);
    if (!err) break;
    log_.Error("mcu DialUDP failed ,err is %v", err);
    std::this_thread::sleep_for(IntervalTime);
  }
  for (int i = 0; i < MaxRetryTimes && !stopped_; ++i) {
    zel::Error err = DialUDP(base_.Config.FpgaIP, fpgaSendConn_);
    if (!err) break;
    log_.Error("fpgfa DialUDP failed ,err is %v", err);
    std::this_thread::sleep_for(IntervalTime);
  }
}

zel::Error Console::StartLoops() {
  if (base_.Exception == nullptr) return zel::Error("no exception manager");
  loops_ += 2;
  if (zel::Error err = base_.Exception->Start([this] { ReadMessage(); })) {
    loops_ -= 2;
    return err;
  }
  if (zel::Error err = base_.Exception->Start([this] { DispatchMessage(); })) {
    --loops_;
    return err;
  }
  return {};
}

void Console::Greet(const pudp::Header& header, const std::string& ip, SocketPtr& slot,
                    std::string_view success, std::string_view failure) {
  for (int i = 0; i < MaxRetryTimes && !stopped_; ++i) {
    auto bodies = pudp::EncodeFrameRequestBody(header.Code, uint8_t{0});
    auto reply = SendMessage(header, std::move(*bodies), {});
    if (reply.ok()) {
      log_.Info(success, *reply);
      return;
    }
    log_.Info(failure, reply.error());
    // A processor that does not answer may have changed its address: dial
    // again; without a socket the next request dials once more.
    if (DialUDP(ip, slot)) {
      std::lock_guard lock(connMu_);
      slot.reset();
    }
    std::this_thread::sleep_for(IntervalTime);
  }
}

void Console::Handshake() {
  try {
    Greet({.Code = 0,
           .DeviceType = pudp::DeviceTypeOfMCU,
           .DeviceIndex = pudp::DeviceIndexOfMainMCU,
           .PackageMode = pudp::Read,
           .IsNeedReply = pudp::Need},
          base_.Config.McuIP, mcuSendConn_, "mcu handshake success %+v",
          "mcu handshake failed err %+v");
    Greet({.Code = 0x000A0000,
           .DeviceType = pudp::DeviceTypeOfFPGA,
           .DeviceIndex = 0,
           .PackageMode = pudp::Read,
           .IsNeedReply = pudp::Need},
          base_.Config.FpgaIP, fpgaSendConn_, "fpga  handshake success,data is %+v",
          "fpga handshake failed err %+v");
  } catch (...) {
    log_.Error("Handshake recover err is %v", Describe(std::current_exception()));
  }
}

void Console::ReadMessage() {
  struct Done {
    std::atomic<int>& n;
    ~Done() { --n; }
  } done{loops_};
  try {
    SocketPtr conn = Get(receiveConn_);
    if (!conn) return;
    std::vector<uint8_t> buf(MaxDatagram);
    while (!stopped_) {
      auto n = conn->Read(buf);
      if (!n.ok()) {
        if (n.error() == ErrClosed() || stopped_) break;
        // A failed read does not end the transport: the processors keep
        // sending, and only shutdown stops reading.
        log_.Error("ReadMessage,udp conn is err %v", n.error());
        std::this_thread::sleep_for(kReadErrorPause);
        continue;
      }
      protocol::binary::Bytes raw(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      pudp::Frame frame;
      if (!pudp::DecodeUDPFrame(raw, frame)) {
        log_.Error("decode frame happen err\uFF0C raw is %v", raw);
        continue;
      }
      // A reply (not a report, with bodies) goes straight to its slot when
      // no earlier frame is still on its way through the dispatch loop.
      const bool reply =
          !frame.RequestBody.empty() && (frame.FrameBody.Mix & (1u << pudp::ReportBit)) == 0;
      if (reply && queued_.load(std::memory_order_acquire) == 0) {
        DeliverReply(std::move(frame));
        continue;
      }
      queued_.fetch_add(1, std::memory_order_relaxed);
      if (!frameChannel_.Push(std::move(frame))) break;
    }
  } catch (...) {
    log_.Error("ReadMessage recover err is %v", Describe(std::current_exception()));
  }
}

void Console::DispatchMessage() {
  struct Done {
    std::atomic<int>& n;
    ~Done() { --n; }
  } done{loops_};
  try {
    while (auto frame = frameChannel_.Pop()) {
      DispatchOne(std::move(*frame));
      queued_.fetch_sub(1, std::memory_order_release);
    }
  } catch (...) {
    log_.Error("DispatchMessage recover err is %v", Describe(std::current_exception()));
  }
}

void Console::DispatchOne(pudp::Frame frame) {
  if (frame.RequestBody.empty()) {
    log_.Error("response body is null %+v", frame);
    return;
  }
  const uint32_t code = frame.RequestBody.front().CommandCode;
  if ((frame.FrameBody.Mix & (1u << pudp::ReportBit)) != 0) {
    if (IsEnableLog(code)) log_.Info("[receive] [%d] %+v", frame.FrameBody.DeviceType, frame);
    Post(code, frame);
    return;
  }
  DeliverReply(std::move(frame));
}

void Console::DeliverReply(pudp::Frame frame) {
  if (IsEnableLog(frame.RequestBody.front().CommandCode)) {
    log_.Info("[receive] [%d] %+v", frame.FrameBody.DeviceType, frame);
  }
  switch (frame.FrameBody.DeviceType) {
    case pudp::DeviceTypeOfFPGA:
      fpgaChannel_.Put(std::move(frame));
      break;
    case pudp::DeviceTypeOfMCU:
      mcuChannel_.Put(std::move(frame));
      break;
    default:
      break;
  }
}

void Console::Post(uint32_t code, const pudp::Frame& frame) {
  if (base_.EventDispatcher == nullptr) return;
  auto event = base_.EventDispatcher->AllocEvent(code, frame, std::string(api::ObjectName));
  if (zel::Error err = base_.EventDispatcher->PostEvent(event)) {
    log_.Error("post %d failed, err:%v", code, err);
  }
}

zel::Result<pudp::Frame> Console::SendMessage(
    const pudp::Header& header, std::vector<pudp::FrameRequestBody> bodies,
    const std::vector<protocol::model::McuConnMechanism>& mechanisms) {
  if (bodies.empty()) {
    return zel::Errorf("code:%v deviceType: %v current obect must not nil,should be struct",
                       header.Code, header.DeviceType);
  }
  if (header.DeviceType == pudp::DeviceTypeOfFPGA && !Get(fpgaSendConn_)) {
    if (DialUDP(base_.Config.FpgaIP, fpgaSendConn_)) {
      return zel::Error("fpga udp connection not established");
    }
  } else if (header.DeviceType == pudp::DeviceTypeOfMCU && !Get(mcuSendConn_)) {
    if (DialUDP(base_.Config.McuIP, mcuSendConn_)) {
      return zel::Error("mcu udp connection not established");
    }
  }
  const uint32_t firstCode = bodies.front().CommandCode;
  pudp::Frame frame = pudp::GenerateFrame(header, std::move(bodies));
  auto data = pudp::EncodeUDPFrame(frame);
  if (!data.ok()) return data.error();
  if (IsEnableLog(firstCode)) {
    log_.Info("code:%x deviceType:%d", header.Code, header.DeviceType);
    log_.Info("Generate Frame: %+v", frame);
    log_.Info("send data: %+v", *data);
  }
  const bool needReply = header.IsNeedReply != pudp::NoNeed;
  switch (header.DeviceType) {
    case pudp::DeviceTypeOfFPGA:
      return FpgaRequest(*data, frame.Head.FrameSeqNumber, needReply);
    case pudp::DeviceTypeOfMCU:
      return McuRequest(*data, frame.Head.FrameSeqNumber, needReply, mechanisms);
    default:
      return pudp::Frame{};
  }
}

zel::Result<pudp::Frame> Console::FpgaRequest(const protocol::binary::Bytes& data, uint16_t seq,
                                              bool needReply) {
  const std::chrono::nanoseconds t = FPGATimeOut;
  if (zel::Error err = fpgaWeighted_.Acquire(t + std::chrono::nanoseconds(1))) {
    return zel::Errorf("fpga apply lock failed ,err is %v", err);
  }
  WeightedHold hold(fpgaWeighted_);
  // A reply that came after an earlier request gave up must not answer this one.
  fpgaChannel_.Clear();
  zel::Error writeErr;
  for (int i = 0; i < 3; ++i) {
    SocketPtr conn = Get(fpgaSendConn_);
    writeErr = conn ? conn->Write(data) : zel::Error("fpga udp connection not established");
    if (!writeErr) break;
    log_.Error("fpga send message failed,err is %v", writeErr);
    if (i == 2) break;
    std::this_thread::sleep_for(kFpgaRewritePause);
    DialUDP(base_.Config.FpgaIP, fpgaSendConn_);
  }
  if (writeErr) return zel::Errorf("fpga send message failed ,err is %v", writeErr);
  if (!needReply) return pudp::Frame{};
  auto reply = fpgaChannel_.Wait(t);
  if (!reply) return zel::Error("fpga receive timeout");
  if (reply->Head.FrameSeqNumber != seq) {
    log_.Error("fpga send/receive package is not pair,send:%v,receive:%+v", seq, *reply);
  }
  return std::move(*reply);
}

zel::Result<pudp::Frame> Console::McuRequest(
    const protocol::binary::Bytes& data, uint16_t seq, bool needReply,
    const std::vector<protocol::model::McuConnMechanism>& mechanisms) {
  std::chrono::nanoseconds t = MCUTimeOut;
  int64_t n = MAXRETRYTIMES;
  if (mechanisms.size() == 1) {
    if (mechanisms[0].Timeout) t = std::chrono::seconds(*mechanisms[0].Timeout);
    if (mechanisms[0].RetryTimes) n = *mechanisms[0].RetryTimes;
  }
  if (n <= 0) return zel::Error("mcu receive timeout, retry max times ");
  if (t < std::chrono::nanoseconds::zero()) t = std::chrono::nanoseconds::zero();
  if (zel::Error err = mcuWeighted_.Acquire(t * n + std::chrono::seconds(1))) {
    return zel::Errorf("mcu apply lock failed ,err is %v", err);
  }
  WeightedHold hold(mcuWeighted_);
  // A reply that came after an earlier request gave up must not answer this
  // one. Later tries resend the same bytes, so a late reply to an earlier try
  // of this request is still its reply.
  mcuChannel_.Clear();
  for (int64_t i = 0; i < n && !stopped_; ++i) {
    SocketPtr conn = Get(mcuSendConn_);
    zel::Error err = conn ? conn->Write(data) : zel::Error("mcu udp connection not established");
    if (err) {
      log_.Error("mcu send message failed,retry Times is %+v,err is %v", i, err);
      continue;
    }
    if (!needReply) return pudp::Frame{};
    auto reply = mcuChannel_.Wait(t);
    if (!reply) {
      log_.Error("SendMessage---timeout--mcu---");
      continue;
    }
    if (reply->Head.FrameSeqNumber != seq) {
      log_.Error("mcu send/receive package is not pair,send:%+v,receive:%+v", seq, *reply);
    }
    return std::move(*reply);
  }
  return zel::Error("mcu receive timeout, retry max times ");
}

void Console::Shutdown() {
  if (stopped_.exchange(true)) return;
  SocketPtr receive, fpga, mcu;
  {
    std::lock_guard lock(connMu_);
    receive = receiveConn_;
    fpga = fpgaSendConn_;
    mcu = mcuSendConn_;
  }
  if (receive) receive->Close();
  if (fpga) fpga->Close();
  if (mcu) mcu->Close();
  frameChannel_.Close();
  fpgaChannel_.Close();
  mcuChannel_.Close();
}

}  // namespace corvane::hwcontroller::trellum::udp::internal
