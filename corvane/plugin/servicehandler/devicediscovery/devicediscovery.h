// Device discovery "devicediscovery.devicediscovery": the search of the local
// networks for managed devices, the registry of those online (data tags 5001
// and 5009), one link and one 1 s link check per device, the token login, and
// the device pushes (0x101101) to the client types that show a device.
//
// One registry task takes, in arrival order, the search answers and what the
// link checks and the logins report, so that online, update, offline and the
// token store of one device never overlap: a late login or a late link loss
// of a device that went offline (or came back with a new link) changes
// nothing.
//
// The registry (tag 5001) holds a device only while its link has a live
// monitor: UpdateDeviceInfo stores and pushes a record only then (and only
// for the address the monitor watches), so a late writer cannot bring back a
// device that went offline.
//
// initParm: {"devicePassword": "<Base64 text of the device account's
// password>"}; default "Vb7kQp2W". The password never reaches a log.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/system.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "corvane/plugin/servicehandler/transport/api/transport.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::servicehandler::devicediscovery {

struct Settings {
  std::string DevicePassword = "Vb7kQp2W";
  bool operator==(const Settings&) const = default;
  static constexpr std::string_view TypeName = "devicediscovery.Settings";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("DevicePassword", &Settings::DevicePassword, "devicePassword")};
  }
};

class DeviceDiscovery final : public zel::Component, public api::IDevicediscovery {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::servicehandler::transport::api::Transporter> Transport{this, "transport.websocket"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<corvane::servicehandler::system::ethernet::api::IEthernet> Ethernet{
      this, "servicehandler.system.ethernet"};

  ~DeviceDiscovery() override;

  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string& sn) override;
  zel::Result<protocol::model::DeviceList> GetDevices(const std::vector<int64_t>& clientTypes) override;
  zel::Error UpdateDeviceInfo(const protocol::model::Device& device) override;

  // Brings the search listeners in line with the adapters that are up.
  zel::Error ListenDevice();

  // Hands one device's search answer to the registry task and waits until it
  // is taken; false when the registry no longer runs.
  bool DeviceAnswered(protocol::model::Device device);

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnShutdown() override;

 private:
  struct Monitor;
  struct Listener;
  // What the registry task takes: a search answer, a lost link, a login.
  struct Item {
    enum Kind { kAnswer, kLinkLost, kToken } kind = kAnswer;
    protocol::model::Device device;  // kAnswer
    std::string sn;                  // kLinkLost, kToken
    uint64_t generation = 0;         // the monitor the report belongs to
    std::string token;               // kToken
  };

  zel::Reply OnEthernetChange(const zel::IMessage& msg);
  zel::Reply OnModeChange(const zel::IMessage& msg);

  // Registry task and its steps.
  void RegistryTask();
  bool Enqueue(Item item, bool waitTaken);
  void Online(protocol::model::Device device);
  void Update(protocol::model::Device device);
  void Offline(const std::string& sn);
  void MonitorTask(std::shared_ptr<Monitor> m);
  void LoginTask(protocol::model::Device device, uint64_t generation);
  void Push(const protocol::model::Device& device);

  // Search.
  void StartListener(const std::string& ip, bool entered);
  void StopListener(const std::string& ip);
  void ListenerTask(std::shared_ptr<Listener> l);
  void BroadcasterTask(std::shared_ptr<Listener> l);

  Settings settings_;
  zel::LoggerPtr logger_;
  std::vector<protocol::config::ClientTypeConfig> clientTypes_;
  std::atomic<bool> stopping_{false};

  std::mutex qmu_;
  std::condition_variable qcv_;
  std::deque<Item> queue_;
  uint64_t taken_ = 0, queued_ = 0;  // answers handed over and taken
  bool registryRunning_ = false;

  // Written by the registry task only, under storeMu_; storeMu_ also holds
  // each store and removal of a device's record (tag 5001) together with its
  // monitor's state, and the push that goes with it.
  std::mutex storeMu_;
  std::map<std::string, std::shared_ptr<Monitor>> monitors_;
  uint64_t nextGeneration_ = 0;

  std::mutex listenMu_;  // the listener table
  std::map<std::string, std::shared_ptr<Listener>> listeners_;
};

// "go.corvane.devicediscovery.devicediscovery" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::devicediscovery
