#include "corvane/plugin/datacenter/manager/internal/userdata/upgrade.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "pellum/sql/script.h"
#include "zel/format.h"

namespace corvane::datacenter::manager::internal::userdata {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> SplitDots(std::string_view v) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = v.find('.', start);
    parts.push_back(v.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int64_t PartValue(std::string_view part) {
  if (!part.empty() && part[0] == '+') part.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size() || part.empty()) return 0;
  return value;
}

std::string DescribeSettings(const sqlitedb::DatabaseSettings& s) {
  return zel::Format("{Path:%s BackUpPath:%s UpgradeScriptDir:%s Version:%s Enable:%t}", s.Path,
                     s.BackUpPath, s.UpgradeScriptDir, s.Version, s.Enable);
}

std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

}  // namespace

bool IsV1BiggerV2(std::string_view a, std::string_view b) {
  auto pa = SplitDots(a);
  auto pb = SplitDots(b);
  for (std::size_t i = 0; i < pa.size(); ++i) {
    int64_t x = PartValue(pa[i]);
    int64_t y = i < pb.size() ? PartValue(pb[i]) : 0;
    if (x < y) return false;
    if (x > y) return true;
  }
  return false;
}

std::string ScriptDirectory(const std::string& programDir, const std::string& setting) {
  std::string dir = setting;
  if (dir.rfind("./", 0) == 0) dir.erase(0, 1);
  if (!dir.empty() && dir[0] != '/') dir.insert(0, "/");
  return programDir + dir;
}

DBUpgrader::DBUpgrader(std::shared_ptr<sqlitedb::ISqliteDBApi> access,
                       sqlitedb::DatabaseSettings settings, std::string programDir,
                       zel::LoggerPtr logger)
    : access_(std::move(access)),
      settings_(std::move(settings)),
      programDir_(std::move(programDir)),
      logger_(std::move(logger)) {}

zel::Error DBUpgrader::Fail(std::string text) {
  logger_->Error("%s", text);
  return zel::Error(std::move(text));
}

zel::Result<std::string> DBUpgrader::GetDBVersion(const sqlitedb::Handle& db) {
  if (!db) return zel::Error("user database is not open");
  auto exists = db->HasTable(model::TSysInfo::TableName);
  if (exists.ok() && !*exists) {
    logger_->Info("table t_sys_info not exist");
    return std::string();
  }
  auto row = db->Model<model::TSysInfo>().First();
  if (row.error().Is(pellum::sql::orm::ErrRecordNotFound)) return std::string();
  zel::Error err = exists.ok() ? row.error() : exists.error();
  if (err) return Fail("get database version find sysInfo failed: " + err.Text());
  return row->Version;
}

zel::Error DBUpgrader::DBUpgradeCheck() {
  logger_->Info("start database upgrade check");
  logger_->Info("get database config: %+v", DescribeSettings(settings_));
  if (!access_ || !access_->GetDB()) return Fail("user database is not open");

  const std::string scriptDir = ScriptDirectory(programDir_, settings_.UpgradeScriptDir);
  std::vector<std::string> versions;
  std::error_code ec;
  fs::directory_iterator it(scriptDir, ec);
  if (ec) return Fail("read upgrade script dir " + scriptDir + " failed: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) versions.push_back(it->path().filename().string());
  }
  if (ec) return Fail("read upgrade script dir " + scriptDir + " failed: " + ec.message());
  // Version order, not text order: 1.10.0 comes after 1.9.0. Names equal in
  // value (1.0.01, 1.0.1) keep text order.
  std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
    if (IsV1BiggerV2(a, b)) return false;
    if (IsV1BiggerV2(b, a)) return true;
    return a < b;
  });

  auto stored = GetDBVersion(access_->GetDB());
  if (!stored.ok()) return Fail(stored.error().Text());

  if (stored->empty()) {
    logger_->Info("init version database");
    if (zel::Error err = access_->AutoMigrate()) {
      return Fail(zel::Format("AutoMigrate failed: %s", err.Text()));
    }
    if (!versions.empty()) {
      if (zel::Error err = UpgradeDatabase(scriptDir, {versions.front()})) {
        return Fail("Upgrade Database failed:" + err.Text());
      }
    }
    return zel::Error();
  }

  const std::string& cfg = settings_.Version;
  auto dots = [](const std::string& v) { return std::count(v.begin(), v.end(), '.'); };
  if (dots(*stored) != 2 || dots(cfg) != 2) {
    return Fail(zel::Format("illegal version, dbVersion:%s, cfgVersion:%s", *stored, cfg));
  }
  if (*stored == cfg) {
    logger_->Info("no need upgrade DB, version not changed");
  } else if (IsV1BiggerV2(*stored, cfg)) {
    if (zel::Error err = DowngradeDB()) {
      Fail("DB downgrade failed: " + err.Text());
      return Fail("DB downgrade failed: " + err.Text());
    }
  } else if (zel::Error err = UpgradeDB(*stored, scriptDir, versions)) {
    Fail("DB upgrade failed: " + err.Text());
    return Fail("DB upgrade failed: " + err.Text());
  }
  logger_->Info("database upgrade success check");
  return zel::Error();
}

zel::Error DBUpgrader::UpgradeDB(const std::string& stored, const std::string& scriptDir,
                                 const std::vector<std::string>& versions) {
  if (zel::Error err = access_->CopyMasterToBackup()) {
    logger_->Error("backup MasterDatabase failed, Backup: %s", err.Text());
    return zel::Error(err.Text());
  }
  std::vector<std::string> chosen;
  for (const std::string& v : versions) {
    if (IsV1BiggerV2(v, stored) && !IsV1BiggerV2(v, settings_.Version)) chosen.push_back(v);
  }
  if (chosen.empty()) {
    logger_->Info("no upgrade files");
    return zel::Error();
  }
  logger_->Info("get database upgrade files: %+v", ListText(chosen));
  if (zel::Error err = UpgradeDatabase(scriptDir, chosen)) {
    logger_->Error("UpgradeDatabase failed: %s", err.Text());
    return err;
  }
  return zel::Error();
}

zel::Error DBUpgrader::UpgradeDatabase(const std::string& scriptDir,
                                       const std::vector<std::string>& versions) {
  for (const std::string& version : versions) {
    logger_->Info("UpgradeDatabase start, fileBasePath:%s,version:%s", scriptDir, version);
    sqlitedb::Handle db = access_->GetDB();
    if (!db) return Fail("user database is not open");
    if (zel::Error err = pellum::sql::UpgradeDatabase(*db, scriptDir, version)) {
      logger_->Error("UpgradeDatabase err:%s, version:%s", err.Text(), version);
      return zel::Error(err.Text());
    }
    logger_->Info("UpgradeDatabase success, version:%s", version);
  }
  return zel::Error();
}

zel::Error DBUpgrader::DowngradeDB() {
  auto backup = GetDBVersion(access_->GetBackupDB());
  if (!backup.ok()) return Fail(backup.error().Text());
  if (*backup == settings_.Version) {
    logger_->Info("exchangeDB now");
    if (zel::Error err = access_->ExchangeMasterAndBackup()) {
      logger_->Error("backup MasterDatabase failed, exchangeDB: %s", err.Text());
      return zel::Error(err.Text());
    }
    logger_->Info("exchangeDB success");
  } else {
    if (zel::Error err = access_->AutoMigrate()) {
      return Fail(zel::Format("AutoMigrate failed: %s", err.Text()));
    }
    logger_->Info("AutoMigrate success");
  }
  if (zel::Error err = UpdateDBVersion()) return err;
  logger_->Info("downgrade DB success");
  return zel::Error();
}

zel::Error DBUpgrader::UpdateDBVersion() {
  sqlitedb::Handle db = access_->GetDB();
  if (!db) return Fail("first failed: user database is not open");
  auto row = db->Model<model::TSysInfo>().First();
  if (!row.ok()) return Fail("first failed: " + row.error().Text());
  row->Version = settings_.Version;
  if (zel::Error err = db->Save(*row)) {
    logger_->Error("save failed: %s", err.Text());
    return err;
  }
  return zel::Error();
}

}  // namespace corvane::datacenter::manager::internal::userdata
