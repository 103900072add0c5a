// One handler of the user-data store's chain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "pellum/sql/orm/orm.h"
#include "zel/any.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata::sqlitedb {

using DataTag = corvane::datacenter::api::tag::DataTag;
using Keys = corvane::datacenter::api::Keys;
// The master database handle; null when the database is not open.
using Handle = std::shared_ptr<pellum::sql::orm::DB>;

// What a handler answers: whether it claimed the call, and the call's value
// and error when it did.
struct Handled {
  bool claimed = false;
  zel::Any value;
  zel::Error error;
};

class IUserDataHandle {
 public:
  virtual ~IUserDataHandle() = default;
  // The current master handle, or none.
  virtual Handle GetDB() = 0;
  virtual Handled HandleDeleteData(DataTag tag, const Keys& keys) = 0;
  virtual Handled HandleGetData(DataTag tag, const Keys& keys) = 0;
  virtual Handled HandleSetData(DataTag tag, const zel::Any& value, const Keys& keys) = 0;
};

}  // namespace corvane::datacenter::manager::internal::userdata::sqlitedb
