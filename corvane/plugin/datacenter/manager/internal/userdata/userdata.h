// The user-data store: serves data tags 10000-19999 of the data center from
// the SQLite user database through a fixed chain of handlers, and tells the
// data center about every write and delete that succeeded.
//
//   userdata::UserDataSettings settings;
//   settings.DataBase = {.Path = "./db/user.db", .BackUpPath = "./db/user_bak.db",
//                        .UpgradeScriptDir = "./upgrade", .Version = "1.0.2"};
//   settings.ProgramDir = "/opt/corvane";                 // base of UpgradeScriptDir
//   settings.PasswordKeyFile = "./config/userdata.key";   // made on first use, 0600
//   auto store = userdata::NewUserDataStore(notify, settings);
//
//   auto t = store->Get(tag::DataCenterTime, {});
//   if (t.error().Is(userdata::ErrRecordNotFound)) ...    // no time stored yet
//
// Values and keys are the shared records of corvane/common/protocol/model;
// lists are std::vector (std::vector or zel::List are accepted as input).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/manager/internal/store.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/handle.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/sqlitedb.h"
#include "pellum/sql/orm/orm.h"
#include "zel/logger.h"

namespace corvane::datacenter::manager::internal::userdata {

// A first-row read of an empty table (tags 10010 and 10014).
inline const zel::Error& ErrRecordNotFound = pellum::sql::orm::ErrRecordNotFound;

using DatabaseSettings = sqlitedb::DatabaseSettings;

struct UserDataSettings {
  DatabaseSettings DataBase;    // the [DataBase] section of runtime.toml
  std::string ProgramDir;       // the program's directory: base of UpgradeScriptDir
  std::string PasswordKeyFile;  // key of the camera passwords; empty: beside the master file
};

class UserData : public IStore {
 public:
  UserData(ChangeNotifier notify, zel::LoggerPtr logger,
           std::shared_ptr<sqlitedb::ISqliteDBApi> access,
           std::vector<std::unique_ptr<sqlitedb::IUserDataHandle>> handlers);

  zel::Result<zel::Any> Get(tag::DataTag tag, const api::Keys& keys) override;
  zel::Result<zel::Any> Set(tag::DataTag tag, zel::Any value, const api::Keys& keys) override;
  zel::Error Delete(tag::DataTag tag, const api::Keys& keys) override;
  // A transaction on the master: the handlers' own transactions inside fn
  // become savepoints of it. Without an open database fn just runs.
  zel::Error InOneTransaction(const std::function<void()>& fn) override;
  // Set with the value the handler returns (a new row id, the stored record).
  zel::Result<zel::Any> SetData(tag::DataTag tag, const zel::Any& value, const api::Keys& keys);

  std::shared_ptr<sqlitedb::ISqliteDBApi> DBOperator() const { return access_; }

 private:
  ChangeNotifier notify_;
  zel::LoggerPtr logger_;
  std::shared_ptr<sqlitedb::ISqliteDBApi> access_;
  std::vector<std::unique_ptr<sqlitedb::IUserDataHandle>> handlers_;
};

// Opens the database (unless disabled), runs the schema version check and
// builds the handler chain. A database that cannot be opened, or a failed
// check, is logged; the store is made all the same, and its handlers then
// answer "user database is not open".
std::unique_ptr<UserData> NewUserDataStore(ChangeNotifier notify, UserDataSettings settings);
// The same with a given logger.
std::unique_ptr<UserData> NewUserDataStore(ChangeNotifier notify, UserDataSettings settings,
                                           zel::LoggerPtr logger);

}  // namespace corvane::datacenter::manager::internal::userdata
