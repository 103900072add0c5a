#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/system_helper.h"

#include "corvane/common/protocol/config/system.h"

namespace corvane::datacenter::manager::internal::userdata::sqlitedb {

namespace tag = corvane::datacenter::api::tag;

Handled SqliteSystemHelper::HandleGetData(DataTag t, const Keys& keys) {
  if (t != tag::DataCenterOpenDataBase && t != tag::DataCenterCloseDataBase &&
      t != tag::DataCenterGetDatabasePath && t != tag::DataCenterAutoMigrate) {
    return {};
  }
  if (!access_) return {true, zel::Any(), zel::Error("user database is not open")};
  switch (t) {
    case tag::DataCenterOpenDataBase: {
      if (keys.size() != 1) return {true, zel::Any(), zel::Error("OpenDataBase cfg param error")};
      // The [DataBase] record of runtime.toml, as GetData(20001) hands it
      // out, or the store's own copy of it.
      const auto* record = keys[0].get<protocol::config::DataBase>();
      const auto* settings = keys[0].get<DatabaseSettings>();
      if (record == nullptr && settings == nullptr) {
        return {true, zel::Any(), zel::Error("OpenDataBase cfg format error")};
      }
      auto opened = record ? access_->OpenDataBase(record->Path, record->BackUpPath)
                           : access_->OpenDataBase(settings->Path, settings->BackUpPath);
      return {true, zel::Any(), opened.error()};
    }
    case tag::DataCenterCloseDataBase:
      return {true, zel::Any(), access_->CloseDataBase()};
    case tag::DataCenterGetDatabasePath: {
      auto path = access_->GetDatabasePath();
      return {true, zel::Any(*path), path.error()};
    }
    default:
      return {true, zel::Any(), access_->AutoMigrate()};
  }
}

}  // namespace corvane::datacenter::manager::internal::userdata::sqlitedb
