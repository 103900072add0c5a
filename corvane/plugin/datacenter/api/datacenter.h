// The data center: the one object ("datacenter") through which every
// component reads and writes the program's shared state by data tag.
//
//   zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
//   auto cfg = Datacenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
//   if (!cfg.ok()) return cfg.error();
//   const auto* sys = zel::AnyCast<corvane::protocol::config::SystemConfig>(*cfg);
//
//   Datacenter->SetData(tag::DataCenterMemDataDeviceToken, token, {sn});
//
// Every change of a memory-store or user-database item reaches every object
// of the program as an event whose code is the tag and whose data is a
// DataCenterChangeMsg.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/data_change.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "zel/any.h"
#include "zel/result.h"

namespace corvane::datacenter::api {

constexpr std::string_view ComponentID = "go.corvane.datacenter";
constexpr std::string_view ObjectName = "datacenter";

// Keys of a keyed item. The memory store uses only the first; a list whose
// first element holds nothing counts as no key.
using Keys = std::vector<zel::Any>;

using DataCenterChangeMsg = corvane::protocol::model::DataCenterChangeMsg;
using DataCenterEventType = corvane::protocol::model::DataCenterEventType;

class DataCenter {
 public:
  virtual ~DataCenter() = default;
  virtual zel::Result<zel::Any> GetData(tag::DataTag tag, const Keys& keys = {}) = 0;
  // Gives back what the store answers for the write (a new row id, the stored
  // record, or nothing) with the error.
  virtual zel::Result<zel::Any> SetData(tag::DataTag tag, zel::Any value, const Keys& keys = {}) = 0;
  virtual zel::Error DeleteData(tag::DataTag tag, const Keys& keys = {}) = 0;
  // Runs fn with the user-database writes it makes from this task in one
  // transaction, committed when fn returns; a write that fails alone is
  // still undone alone. Other tasks' user-database calls wait until then.
  // The error is the commit's. Without a user database fn just runs.
  virtual zel::Error InOneTransaction(const std::function<void()>& fn) {
    fn();
    return {};
  }
};

}  // namespace corvane::datacenter::api
