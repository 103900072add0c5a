// The system helper: four operations of the database access object offered
// as reads of data tags 10002-10005. It claims nothing for writing or
// deleting, and gives no database handle.
#pragma once

#include <memory>

#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/handle.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/sqlitedb.h"
#include "zel/logger.h"

namespace corvane::datacenter::manager::internal::userdata::sqlitedb {

class SqliteSystemHelper : public IUserDataHandle {
 public:
  SqliteSystemHelper(std::shared_ptr<ISqliteDBApi> access, zel::LoggerPtr logger)
      : access_(std::move(access)), logger_(std::move(logger)) {}

  Handle GetDB() override { return nullptr; }
  Handled HandleDeleteData(DataTag, const Keys&) override { return {}; }
  // 10002 open (one key: a DatabaseSettings), 10003 close, 10004 the master
  // path, 10005 migrate.
  Handled HandleGetData(DataTag tag, const Keys& keys) override;
  Handled HandleSetData(DataTag, const zel::Any&, const Keys&) override { return {}; }

 private:
  std::shared_ptr<ISqliteDBApi> access_;
  zel::LoggerPtr logger_;
};

}  // namespace corvane::datacenter::manager::internal::userdata::sqlitedb
