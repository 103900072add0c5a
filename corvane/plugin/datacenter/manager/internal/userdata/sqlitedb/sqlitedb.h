// Access to the user database: the master file, on which all reading and
// writing is done, and the backup file, which receives a copy of the master
// before a schema upgrade and is swapped back on a downgrade.
//
//   auto access = sqlitedb::NewSqliteDB(settings);   // opens and migrates
//   if (!access) ...                                  // opening failed
//   sqlitedb::Handle db = access->GetDB();            // null when disabled
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/handle.h"
#include "pellum/sql/orm/orm.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata::sqlitedb {

// The [DataBase] section of runtime.toml.
struct DatabaseSettings {
  std::string Path;              // master file
  std::string BackUpPath;        // backup file
  std::string UpgradeScriptDir;  // below the program's directory, "./upgrade" or "/upgrade"
  std::string Version;           // configured schema version, e.g. 1.0.2
  bool Enable = true;            // whether the database is opened at all
};

class ISqliteDBApi {
 public:
  virtual ~ISqliteDBApi() = default;
  // Migrates the 18 tables on the master.
  virtual zel::Error AutoMigrate() = 0;
  // Does nothing.
  virtual zel::Error BackUp() = 0;
  // Closes the backup and then the master.
  virtual zel::Error CloseDataBase() = 0;
  virtual Handle GetBackupDB() = 0;
  virtual Handle GetDB() = 0;
  // The master path exactly as it was given to OpenDataBase.
  virtual zel::Result<std::string> GetDatabasePath() = 0;
  // Runs fn in a transaction on the master: commit on no error, else rollback.
  virtual zel::Error NewTransaction(const std::function<zel::Error(pellum::sql::orm::DB&)>& fn) = 0;
  virtual zel::Result<std::pair<Handle, Handle>> OpenDataBase(const std::string& master,
                                                              const std::string& backup) = 0;
  virtual void RegisterDBHook() = 0;

  // Copies the master onto the backup (SQLite's online backup: the backup
  // file is replaced in one transaction; the master is only read).
  virtual zel::Error CopyMasterToBackup() = 0;
  // Swaps the contents of master and backup. Each step replaces one whole
  // database in one transaction, so a crash at any point leaves both files
  // usable databases.
  virtual zel::Error ExchangeMasterAndBackup() = 0;
};

class SqliteDBImpl : public ISqliteDBApi {
 public:
  zel::Error AutoMigrate() override;
  zel::Error BackUp() override { return zel::Error(); }
  zel::Error CloseDataBase() override;
  Handle GetBackupDB() override;
  Handle GetDB() override;
  zel::Result<std::string> GetDatabasePath() override;
  zel::Error NewTransaction(const std::function<zel::Error(pellum::sql::orm::DB&)>& fn) override;
  zel::Result<std::pair<Handle, Handle>> OpenDataBase(const std::string& master,
                                                      const std::string& backup) override;
  void RegisterDBHook() override {}
  zel::Error CopyMasterToBackup() override;
  zel::Error ExchangeMasterAndBackup() override;

 private:
  std::mutex handles_;  // guards db_, db2_, path_ (reopened through tag 10002)
  Handle db_;
  Handle db2_;
  std::string path_;
};

// Creates the access object and, unless the settings disable the database,
// makes the files' directories, opens both files and migrates the master.
// A failure is written to standard output and gives no object.
std::shared_ptr<ISqliteDBApi> NewSqliteDB(const DatabaseSettings& settings);

}  // namespace corvane::datacenter::manager::internal::userdata::sqlitedb
