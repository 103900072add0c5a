// The request engine of the UDP transport: the listening socket, the two
// dialled sockets, the read loop, the dispatch loop and the two request paths
// with their locks, reply slots, time-outs and tries.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/socket.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/sync.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::udp::internal {

// Dial and handshake tries and the pause between them.
inline constexpr int MaxRetryTimes = 30;
inline constexpr std::chrono::seconds IntervalTime{1};
inline constexpr std::chrono::seconds FPGATimeOut{1};
inline constexpr std::chrono::seconds MCUTimeOut{3};
inline constexpr int MAXRETRYTIMES = 3;  // MCU tries
inline constexpr size_t MaxDatagram = 2048;

// What the engine shares with the component (and the media-server sockets).
struct Base {
  zel::IEventDispatcher* EventDispatcher = nullptr;
  zel::IExceptionManager* Exception = nullptr;
  zel::LoggerPtr Logger;
  api::Config Config;
};

// False for the command codes whose frames are never logged (time code, FPGA
// metrics, input source, lid and power key, MCU code 1).
bool IsEnableLog(uint32_t code);

class Console {
 public:
  // `listenHost` is the local address of the listening socket; the program
  // listens on every local address ("0.0.0.0").
  Console(Base base, std::string listenHost = "0.0.0.0");
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Listen, dial both processors, start the loops, greet both processors.
  // Fails only when the listening socket cannot be opened (nothing else is
  // done then).
  zel::Error Connect();
  // The steps of Connect, for callers that greet later or never.
  zel::Error Listen();
  void DialProcessors();
  zel::Error StartLoops();
  void Handshake();

  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms);

  // Closes the sockets and the queues once; the loops end.
  void Shutdown();

  // The port of the listening socket (0 before Listen).
  uint16_t ListenPort() const;

 private:
  using SocketPtr = std::shared_ptr<UdpSocket>;

  zel::Error DialUDP(const std::string& ip, SocketPtr& slot);
  SocketPtr Get(const SocketPtr& slot) const;

  // Greets one processor, up to MaxRetryTimes tries.
  void Greet(const protocol::udp::Header& header, const std::string& ip, SocketPtr& slot,
             std::string_view success, std::string_view failure);
  void ReadMessage();
  void DispatchMessage();
  void DispatchOne(protocol::udp::Frame frame);
  // Hands a reply to the waiting request of its processor (or drops it).
  void DeliverReply(protocol::udp::Frame frame);
  void Post(uint32_t code, const protocol::udp::Frame& frame);

  zel::Result<protocol::udp::Frame> FpgaRequest(const protocol::binary::Bytes& data, uint16_t seq,
                                                bool needReply);
  zel::Result<protocol::udp::Frame> McuRequest(
      const protocol::binary::Bytes& data, uint16_t seq, bool needReply,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms);

  Base base_;
  zel::ILogger& log_;
  const std::string listenHost_;

  mutable std::mutex connMu_;  // guards the three socket pointers
  SocketPtr receiveConn_;
  SocketPtr fpgaSendConn_;
  SocketPtr mcuSendConn_;

  BoundedQueue<protocol::udp::Frame> frameChannel_{100};
  // Frames pushed on frameChannel_ that the dispatch loop has not finished.
  // While it is 0 the read loop hands a reply to its slot itself, saving a
  // thread hand-off; otherwise the reply queues behind the earlier frames so
  // that frames are still handled in the order they came.
  std::atomic<int> queued_{0};
  Weighted fpgaWeighted_;
  ReplySlot<protocol::udp::Frame> fpgaChannel_;
  Weighted mcuWeighted_;
  ReplySlot<protocol::udp::Frame> mcuChannel_;

  std::atomic<bool> stopped_{false};
  std::atomic<int> loops_{0};  // read and dispatch loops still running
};

}  // namespace corvane::hwcontroller::trellum::udp::internal
