#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/sqlitedb.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"

namespace corvane::datacenter::manager::internal::userdata::sqlitedb {

namespace orm = pellum::sql::orm;
namespace fs = std::filesystem;

namespace {

// The statement logger both databases share: standard output, silent except
// for the statements run in debug mode.
orm::DB::Options StatementLogger() {
  orm::DB::Options options;
  options.logSink = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  options.slowThreshold = std::chrono::seconds(1);
  return options;
}

zel::Error MakeParentDir(const std::string& file) {
  fs::path dir = fs::absolute(fs::path(file)).parent_path();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return zel::Error();
  fs::create_directories(dir, ec);
  if (ec) return zel::Error("mkdir " + dir.string() + ": " + ec.message());
  return zel::Error();
}

}  // namespace

zel::Error SqliteDBImpl::AutoMigrate() {
  Handle db = GetDB();
  if (!db) return zel::Error("user database is not open");
  using namespace model;
  return db->AutoMigrate<TLight, TTime, KeyFunction, KeyBinding, TSmartscreenSource, TKeySkin,
                         SmartScreenStaticPicturePollingSetting, SmartScreenStaticPicture,
                         TEthernet, TimeCode, Signal, PtzPreset, TSysInfo, Media, MediaProgram,
                         KVMPreset, KVMScreen, BarCalibrationParams>();
}

zel::Error SqliteDBImpl::CloseDataBase() {
  std::lock_guard lock(handles_);
  if (!db_ || !db2_) return zel::Error("sql: database is closed");
  zel::Error first = db2_->Close();
  zel::Error second = db_->Close();
  return first ? first : second;
}

Handle SqliteDBImpl::GetBackupDB() {
  std::lock_guard lock(handles_);
  return db2_;
}

Handle SqliteDBImpl::GetDB() {
  std::lock_guard lock(handles_);
  return db_;
}

zel::Result<std::string> SqliteDBImpl::GetDatabasePath() {
  std::lock_guard lock(handles_);
  return path_;
}

zel::Error SqliteDBImpl::NewTransaction(const std::function<zel::Error(orm::DB&)>& fn) {
  Handle db = GetDB();
  if (!db) return zel::Error("user database is not open");
  return db->Transaction(fn);
}

zel::Result<std::pair<Handle, Handle>> SqliteDBImpl::OpenDataBase(const std::string& master,
                                                                  const std::string& backup) {
  auto db = orm::DB::Open(master, StatementLogger());
  if (!db.ok()) return db.error();
  {
    std::lock_guard lock(handles_);
    db_ = *db;
    path_ = master;
  }
  auto db2 = orm::DB::Open(backup, StatementLogger());
  if (!db2.ok()) return db2.error();
  std::lock_guard lock(handles_);
  db2_ = *db2;
  return std::pair{db_, db2_};
}

zel::Error SqliteDBImpl::CopyMasterToBackup() {
  Handle db = GetDB();
  Handle db2 = GetBackupDB();
  if (!db || !db2) return zel::Error("user database is not open");
  return db->BackupTo(*db2);
}

zel::Error SqliteDBImpl::ExchangeMasterAndBackup() {
  Handle db = GetDB();
  Handle db2 = GetBackupDB();
  if (!db || !db2) return zel::Error("user database is not open");
  // master -> swap file, backup -> master, swap file -> backup. Every step
  // writes one whole database in one transaction of its target.
  const std::string swap = db->Path() + ".swap";
  if (zel::Error err = db->BackupToFile(swap)) return err;
  if (zel::Error err = db2->BackupTo(*db)) return err;
  auto saved = orm::DB::Open(swap);
  if (!saved.ok()) return saved.error();
  zel::Error err = (*saved)->BackupTo(*db2);
  (void)(*saved)->Close();
  if (!err) {
    std::error_code ec;
    fs::remove(swap, ec);
  }
  return err;
}

std::shared_ptr<ISqliteDBApi> NewSqliteDB(const DatabaseSettings& settings) {
  auto access = std::make_shared<SqliteDBImpl>();
  if (!settings.Enable) return access;
  for (const std::string* file : {&settings.Path, &settings.BackUpPath}) {
    if (zel::Error err = MakeParentDir(*file)) {
      std::printf("creatDbConfigDir failed: %s\n", err.Text().c_str());
      return nullptr;
    }
  }
  if (auto opened = access->OpenDataBase(settings.Path, settings.BackUpPath); !opened.ok()) {
    std::printf("OpenDataBase failed: %s\n", opened.error().Text().c_str());
    return nullptr;
  }
  if (zel::Error err = access->AutoMigrate()) {
    std::printf("AutoMigrate failed: %s\n", err.Text().c_str());
    return nullptr;
  }
  return access;
}

}  // namespace corvane::datacenter::manager::internal::userdata::sqlitedb
