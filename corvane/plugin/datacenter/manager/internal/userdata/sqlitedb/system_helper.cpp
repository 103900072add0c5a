#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/system_helper.h"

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
      const auto* cfg = keys[0].get<DatabaseSettings>();
      if (cfg == nullptr) return {true, zel::Any(), zel::Error("OpenDataBase cfg format error")};
      auto opened = access_->OpenDataBase(cfg->Path, cfg->BackUpPath);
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
