// The media-server socket set: one UDP socket per local address of the PC on
// the configured media-server port. Each socket broadcasts the media-server
// probe every 5 s and reads what the media servers send to it; every decoded
// packet with at least one content becomes an event whose code is its first
// tag (tag 1 as 77), data a model::QuorinResponse, source
// "hwcontroller.trellum.udp", posted without waiting.
//
// The UDP component owns one set and drives it:
//
//   MediaSocketSet quorin(
//       {.quorinPort = cfg.quorinPort, .boardCastPorts = cfg.boardCastPorts},
//       {.events = EventDispatcher.get(), .exception = Exception.get(), .logger = logger_});
//   quorin.Start();                                        // at ready: the dispatch task
//   // event 1011 (data: the list of model::NetAdapter):
//   auto ips = AdapterIPs(msg.GetData());
//   if (!ips) return zel::NoReply(zel::Error("updateConnectByIPUpdate call GetData error"));
//   quorin.UpdateAddresses(*ips);                          // opens added, closes removed
//   // IUDPHandler::SendQuorinMessage:
//   return quorin.SendQuorinMessage(frame, extra);
//
// The UDP component closes the set at stop (Close), which ends its sockets
// and tasks.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/media.h"
#include "corvane/plugin/hwcontroller/trellum/media/api/media.h"
#include "zel/any.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::hwcontroller::trellum::media {

// The source of every media-server event.
inline constexpr std::string_view EventSource = "hwcontroller.trellum.udp";
// The address the probe is broadcast to.
inline constexpr std::string_view BroadcastIP = "255.255.255.255";
inline constexpr int MaxRetryDailTimes = 3;

struct SocketSetConfig {
  int64_t quorinPort = 0;                 // local port of every socket (0: the system picks)
  std::vector<int64_t> boardCastPorts{};  // ports the probe goes to, in order
  std::string broadcastIP{BroadcastIP};   // tests probe 127.0.0.1 instead
  std::chrono::milliseconds probeInterval{5000};
  std::chrono::milliseconds listenRetryPause{3000};
  std::size_t queueCapacity = 10;  // decoded packets between read and dispatch tasks
};

struct SocketSetDeps {
  zel::IEventDispatcher* events = nullptr;
  zel::IExceptionManager* exception = nullptr;
  zel::LoggerPtr logger{};  // the UDP component's logger; the default logger when null
};

// The IPv4 texts of the adapters of event 1011, in list order (an adapter
// without an address gives ""); nullopt when the data is not a list of
// model::NetAdapter (std::vector or zel::List).
std::optional<std::vector<std::string>> AdapterIPs(const zel::Any& data);

class MediaSocketSet final {
 public:
  MediaSocketSet(SocketSetConfig config, SocketSetDeps deps);
  ~MediaSocketSet();
  MediaSocketSet(const MediaSocketSet&) = delete;
  MediaSocketSet& operator=(const MediaSocketSet&) = delete;

  // Starts the one dispatch task (once; later calls do nothing).
  zel::Error Start();

  // Opens a socket on each address (every local address for "") in a task
  // of its own, with up to three listen tries 3 s apart; an open socket
  // starts its probe and read tasks.
  void ConnectByIps(const std::vector<std::string>& ips);
  // Closes the sockets of the addresses and ends their tasks; a listen still
  // trying for such an address gives up and keeps nothing open.
  void DisConnectByIps(const std::vector<std::string>& ips);
  // Compares the addresses with those of the last call (none at first),
  // opens the added and closes the removed ones, then keeps the new list.
  // An empty address (an adapter without one) is left out while the list
  // holds any other, so that no socket on every local address competes with
  // the per-address sockets for the port.
  void UpdateAddresses(const std::vector<std::string>& ips);

  // Sends the encoded frame from every open socket to extra.IP:extra.Port.
  // Succeeds when one send did; else "quorin send message failed".
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame& frame,
                               const protocol::model::Extra& extra);

  // Closes every socket and ends every task of the set (dispatch included).
  void Close();

  // The local port of the open socket of an address (tests; the configured
  // port may be 0).
  std::optional<uint16_t> LocalPort(const std::string& ip) const;
  // The addresses with an open socket.
  std::vector<std::string> OpenAddresses() const;

  struct State;  // shared with the set's tasks, which may outlive it

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::hwcontroller::trellum::media
