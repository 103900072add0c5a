// The shape every data-access object of the user database shares: three
// tables from data tag to operation (write, read, delete), filled at
// creation. A tag missing from the table of the requested operation is not
// claimed, and the store asks the next handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/handle.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/sqlitedb.h"
#include "zel/any.h"
#include "zel/list.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

using sqlitedb::DataTag;
using sqlitedb::Handle;
using sqlitedb::Keys;
using Access = std::shared_ptr<sqlitedb::ISqliteDBApi>;

class Dao : public sqlitedb::IUserDataHandle {
 public:
  using SetFun = std::function<zel::Result<zel::Any>(const zel::Any& value, const Keys& keys)>;
  using GetFun = std::function<zel::Result<zel::Any>(const Keys& keys)>;
  using DeleteFun = std::function<zel::Error(const Keys& keys)>;

  Dao(Access access, zel::LoggerPtr logger)
      : access_(std::move(access)), logger_(std::move(logger)) {}

  Handle GetDB() override { return access_ ? access_->GetDB() : nullptr; }
  sqlitedb::Handled HandleDeleteData(DataTag tag, const Keys& keys) override;
  sqlitedb::Handled HandleGetData(DataTag tag, const Keys& keys) override;
  sqlitedb::Handled HandleSetData(DataTag tag, const zel::Any& value, const Keys& keys) override;

 protected:
  // The current master handle, or the error that it is not open.
  zel::Result<Handle> DB();
  zel::Error Transaction(const std::function<zel::Error(pellum::sql::orm::DB&)>& fn);

  Access access_;
  zel::LoggerPtr logger_;
  std::map<DataTag, SetFun> setFuns;
  std::map<DataTag, GetFun> getFuns;
  std::map<DataTag, DeleteFun> deleteFuns;
};

// The error of a handler whose database is not open.
extern const zel::Error ErrDatabaseNotOpen;

// An integer held by a value (any integer type).
std::optional<int64_t> AsInt(const zel::Any& value);
// A list of integers held by a value (std::vector or zel::List of integers).
std::optional<std::vector<int64_t>> AsIntList(const zel::Any& value);
// The value's default text form (%v), for the error texts that show it.
std::string Describe(const zel::Any& value);
// The same with field names (%+v).
std::string DescribePlus(const zel::Any& value);

// The list a value holds as std::vector<T> or zel::List<T> (copied into
// scratch), or null.
template <class T>
const std::vector<T>* ListValue(const zel::Any& value, std::vector<T>& scratch) {
  if (const auto* v = value.get<std::vector<T>>()) return v;
  if (const auto* l = value.get<zel::List<T>>()) {
    scratch.assign(l->begin(), l->end());
    return &scratch;
  }
  return nullptr;
}

// Paging: Limit 0 returns every row; else at most Limit rows after skipping
// (Page - 1) x Limit rows when Page is above 0.
template <class Q>
void Page(Q& query, int64_t limit, int64_t page) {
  if (limit <= 0) return;
  query.Limit(limit);
  if (page > 0) query.Offset((page - 1) * limit);
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator
