// The stores behind the data center, one per range of data tags.
//
// A store guards itself: the data center calls it from any task without a
// lock of its own. A store that changes an item tells the data center
// through its ChangeNotifier, after the change is made; the data center
// broadcasts the message as an event whose code is the tag.
#pragma once

#include <functional>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "zel/any.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal {

namespace tag = corvane::datacenter::api::tag;
namespace api = corvane::datacenter::api;
using DataCenterChangeMsg = api::DataCenterChangeMsg;

class IStore {
 public:
  virtual ~IStore() = default;
  virtual zel::Result<zel::Any> Get(tag::DataTag, const api::Keys&) = 0;
  // The value the write gives back (a new row id, the stored record) and the error.
  virtual zel::Result<zel::Any> Set(tag::DataTag, zel::Any, const api::Keys&) = 0;
  virtual zel::Error Delete(tag::DataTag, const api::Keys&) = 0;
  // DataCenter::InOneTransaction for this store's writes.
  virtual zel::Error InOneTransaction(const std::function<void()>& fn) {
    fn();
    return {};
  }
};

// Posts one data-change event: code = the tag, data = the message.
using ChangeNotifier = std::function<void(tag::DataTag, DataCenterChangeMsg)>;

}  // namespace corvane::datacenter::manager::internal
