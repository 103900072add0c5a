// The network-adapter service component (object "servicehandler.system.ethernet").
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "corvane/plugin/servicehandler/system/system/api/system.h"
#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::system::ethernet {

class IQueries;

// Where the port settings' addresses, DHCP flags and gateways come from.
enum class QuerySource {
  Auto,        // PowerShell when one is installed, else the kernel
  PowerShell,  // the PowerShell queries through the host system service
  Native,      // the kernel's own lists (netlink)
};

struct Options {
  std::shared_ptr<platform::net::INetwork> network = platform::net::NewNetwork();
  std::shared_ptr<platform::clock::IClock> clock = platform::clock::RealClock();
  platform::clock::Duration watchInterval = std::chrono::seconds(2);  // monitorEthInfoInterval
  QuerySource source = QuerySource::Auto;
};

class Ethernet final : public zel::Component, public api::IEthernet {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<corvane::servicehandler::system::system::api::ISystemService> SystemService{
      this, "servicehandler.system.system"};

  explicit Ethernet(Options options = {});
  ~Ethernet() override;

  zel::Result<corvane::protocol::model::Ethernet> GetEthernetInfo(bool refresh) override;
  zel::Result<corvane::protocol::model::NetworkMode> GetEthernetMode() override;
  zel::Result<std::vector<corvane::protocol::model::NetAdapter>> GetNetAdapter() override;
  bool Ping(const std::string& ip) override;
  zel::Error SetDHCP(const std::string& name) override;
  zel::Error SetStaticIP(const std::string& name,
                         const corvane::protocol::model::EthernetInfo& info) override;

  // Ends the change watch (it otherwise runs for the life of the process).
  void StopWatch();

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  zel::ILogger& Log() const;
  zel::Result<std::vector<corvane::protocol::model::NetAdapter>> ReadAdapters();
  zel::Result<corvane::protocol::model::Ethernet> BuildEthernetInfo();
  zel::Error CheckAdapterName(const std::string& name);
  void Watch(std::stop_token stop);
  void WatchPass();
  IQueries& Queries();

  Options options_;
  zel::LoggerPtr logger_;
  std::stop_source stop_;
  std::mutex mu_;  // guards the three caches
  std::vector<corvane::protocol::model::NetAdapter> adapters_;
  std::vector<corvane::protocol::model::NetAdapter> lastNetAdapter_;
  bool reported_ = false;
  corvane::protocol::model::Ethernet ethInfo_;
  std::mutex queriesMu_;
  std::unique_ptr<IQueries> queries_;
};

// The process's single instance, made on first use.
std::shared_ptr<zel::IMessageHandler> New();

extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::system::ethernet
