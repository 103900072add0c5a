// The schema version check run once when the user-data store is made: it
// compares the version stored in the master's t_sys_info with the configured
// one and initialises a new database, upgrades an older one through the
// scripts of each newer version directory (in version order), or downgrades
// a newer one by swapping back the backup.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/sqlitedb.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata {

// True when version a is newer than b: the dot-separated parts compare as
// integers from the left (a part that is not a decimal integer, or a part
// that b lacks, counts as 0).
bool IsV1BiggerV2(std::string_view a, std::string_view b);

// The script directory: the program's directory followed by the
// UpgradeScriptDir setting ("./upgrade" and "/upgrade" both name
// <programDir>/upgrade).
std::string ScriptDirectory(const std::string& programDir, const std::string& setting);

class DBUpgrader {
 public:
  DBUpgrader(std::shared_ptr<sqlitedb::ISqliteDBApi> access, sqlitedb::DatabaseSettings settings,
             std::string programDir, zel::LoggerPtr logger);

  zel::Error DBUpgradeCheck();
  // Runs the versions in list order; stops at the first failure.
  zel::Error UpgradeDatabase(const std::string& scriptDir,
                             const std::vector<std::string>& versions);

 private:
  zel::Result<std::string> GetDBVersion(const sqlitedb::Handle& db);
  zel::Error UpgradeDB(const std::string& stored, const std::string& scriptDir,
                       const std::vector<std::string>& versions);
  zel::Error DowngradeDB();
  zel::Error UpdateDBVersion();
  zel::Error Fail(std::string text);

  std::shared_ptr<sqlitedb::ISqliteDBApi> access_;
  sqlitedb::DatabaseSettings settings_;
  std::string programDir_;
  zel::LoggerPtr logger_;
};

}  // namespace corvane::datacenter::manager::internal::userdata
