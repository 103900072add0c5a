// The data-center component: routes every call by the tag's range to one of
// its three stores and broadcasts their changes to every object.
#pragma once

#include <memory>
#include <mutex>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/datacenter/manager/internal/memdata/memdata.h"
#include "corvane/plugin/datacenter/manager/internal/store.h"
#include "corvane/plugin/datacenter/manager/internal/sysconfig/sysconfig.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/logger.h"

namespace corvane::datacenter::manager {

namespace tag = corvane::datacenter::api::tag;

class DataCenterImpl final : public zel::Component, public api::DataCenter {
 public:
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};

  // The stores of the program: the memory store, runtime.toml and the device
  // XML files, and the user database.
  DataCenterImpl();
  // For tests: the user-data and system-configuration stores given; change
  // events go to `notify` instead of the runtime's broadcast.
  DataCenterImpl(std::unique_ptr<internal::IStore> userData,
                 std::unique_ptr<internal::IStore> systemConfig,
                 internal::ChangeNotifier notify = {});

  zel::Result<zel::Any> GetData(tag::DataTag tag, const api::Keys& keys = {}) override;
  zel::Result<zel::Any> SetData(tag::DataTag tag, zel::Any value, const api::Keys& keys = {}) override;
  zel::Error DeleteData(tag::DataTag tag, const api::Keys& keys = {}) override;
  // The user database's transaction; memory and configuration writes are
  // made at once as always.
  zel::Error InOneTransaction(const std::function<void()>& fn) override;

  // Commands answer "commandMessage code is not defined", events and other
  // messages "message type is not defined".
  zel::Reply HandleMessage(const zel::IMessage& message) override;

 protected:
  zel::Error OnReady() override;

 private:
  internal::IStore* Route(tag::DataTag tag);
  zel::Error InvalidTag(tag::DataTag tag);
  zel::LoggerPtr Logger();

  internal::ChangeNotifier notify_;
  std::unique_ptr<internal::memdata::MemData> memData_;
  std::unique_ptr<internal::IStore> systemConfig_;
  std::unique_ptr<internal::IStore> userData_;
  std::mutex mu_;
  zel::LoggerPtr logger_;
  zel::LoggerPtr systemConfigLogger_;
};

// Broadcasts one change as an event: code the tag, data the message, source
// `source`. The broadcast's result is not looked at.
void BroadcastChange(const std::string& source, tag::DataTag tag, api::DataCenterChangeMsg msg);

// The single data-center object of the process (built on first use).
std::shared_ptr<DataCenterImpl> Instance();

// Registers the value types of the memory-store tags for deep comparison.
void RegisterMemoryValueTypes();

}  // namespace corvane::datacenter::manager
