#include "corvane/plugin/datacenter/manager/internal/userdata/upgrade.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/capture_logger.h"
#include "pellum/sql/script.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace fs = std::filesystem;
namespace orm = pellum::sql::orm;
using testing::CaptureLogger;

TEST(VersionTest, ComparesPartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"1.10.0", "1.9.0", true},  {"1.9.0", "1.10.0", false}, {"1.0.1", "1.0.1", false},
      {"1.0.01", "1.0.1", false}, {"1.0.1", "1.0.01", false}, {"2.0.0", "1.99.99", true},
      {"1.0.x", "1.0.0", false},  {"1.0.0.1", "1.0.0", true}, {"1.0", "1.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsV1BiggerV2(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

TEST(VersionTest, ScriptDirectoryJoinsTheProgramDirectory) {
  EXPECT_EQ(ScriptDirectory("/opt/corvane", "./upgrade"), "/opt/corvane/upgrade");
  EXPECT_EQ(ScriptDirectory("/opt/corvane", "/upgrade/sql"), "/opt/corvane/upgrade/sql");
  EXPECT_EQ(ScriptDirectory("/opt/corvane", "upgrade"), "/opt/corvane/upgrade");
}

// Each version's script records that it ran and stores its version, as the
// shipped scripts do.
std::string VersionScript(const std::string& v) {
  return "CREATE TABLE IF NOT EXISTS applied (v text);\r\n"
         "INSERT INTO applied (v) VALUES ('" +
         v +
         "');\n"
         "DELETE FROM t_sys_info;\n"
         "INSERT INTO t_sys_info (version) VALUES ('" +
         v + "');\n";
}

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("upgrade_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "upgrade");
    settings_.Path = (dir_ / "db" / "master.db").string();
    settings_.BackUpPath = (dir_ / "db" / "backup.db").string();
    settings_.UpgradeScriptDir = "./upgrade";
    settings_.Version = "1.0.3";
  }
  void TearDown() override {
    access_.reset();
    fs::remove_all(dir_);
  }

  void AddVersion(const std::string& v, const std::string& script = "") {
    fs::create_directories(dir_ / "upgrade" / v);
    std::ofstream(dir_ / "upgrade" / v / "001.sql") << (script.empty() ? VersionScript(v) : script);
  }
  // Writes a database file holding a version row and a marker.
  void Prepare(const std::string& path, const std::string& version, const std::string& marker) {
    fs::create_directories(fs::path(path).parent_path());
    auto db = *orm::DB::Open(path);
    ASSERT_FALSE(db->AutoMigrate<model::TSysInfo>());
    model::TSysInfo row;
    row.Version = version;
    ASSERT_FALSE(db->Insert(row));
    ASSERT_TRUE(db->Exec("CREATE TABLE marker (v text)").ok());
    ASSERT_TRUE(db->Exec("INSERT INTO marker VALUES (?)", {marker}).ok());
  }
  zel::Error Check() {
    if (!access_) access_ = sqlitedb::NewSqliteDB(settings_);
    EXPECT_TRUE(access_ != nullptr);
    DBUpgrader upgrader(access_, settings_, dir_.string(), logger_);
    return upgrader.DBUpgradeCheck();
  }
  std::vector<std::string> Column(const sqlitedb::Handle& db, const std::string& sql) {
    std::vector<std::string> out;
    zel::Error err = db->Select(sql, {}, [&](const orm::Row& r) { out.push_back(r.Text(0)); });
    EXPECT_FALSE(err) << err.Text();
    return out;
  }
  std::string Version(const sqlitedb::Handle& db) {
    auto v = Column(db, "SELECT version FROM t_sys_info ORDER BY id LIMIT 1");
    return v.empty() ? "" : v[0];
  }

  fs::path dir_;
  sqlitedb::DatabaseSettings settings_;
  std::shared_ptr<sqlitedb::ISqliteDBApi> access_;
  std::shared_ptr<CaptureLogger> logger_ = std::make_shared<CaptureLogger>();
};

TEST_F(UpgradeTest, NewDatabaseRunsOnlyTheLowestVersion) {
  AddVersion("1.10.0");
  AddVersion("1.9.0");
  AddVersion("1.2.0");
  ASSERT_FALSE(Check());
  EXPECT_EQ(Column(access_->GetDB(), "SELECT v FROM applied"), std::vector<std::string>{"1.2.0"});
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "init version database"));
  EXPECT_EQ(*access_->GetDB()->HasTable("t_light"), true);
}

TEST_F(UpgradeTest, EmptyDatabaseWithoutVersionsIsOnlyMigrated) {
  ASSERT_FALSE(Check());
  EXPECT_TRUE(*access_->GetDB()->HasTable("t_bar_calibration"));
  EXPECT_EQ(Version(access_->GetDB()), "");
}

TEST_F(UpgradeTest, UpgradeRunsNewerVersionsInVersionOrderAfterBackingUp) {
  settings_.Version = "1.10.0";
  Prepare(settings_.Path, "1.0.1", "master");
  for (auto v : {"1.0.0", "1.0.1", "1.0.2", "1.9.0", "1.10.0", "1.11.0"}) AddVersion(v);
  ASSERT_FALSE(Check());
  EXPECT_EQ(Column(access_->GetDB(), "SELECT v FROM applied ORDER BY rowid"),
            (std::vector<std::string>{"1.0.2", "1.9.0", "1.10.0"}));
  EXPECT_EQ(Version(access_->GetDB()), "1.10.0");
  // The backup holds the master as it was before the scripts ran.
  EXPECT_EQ(Version(access_->GetBackupDB()), "1.0.1");
  EXPECT_EQ(Column(access_->GetBackupDB(), "SELECT v FROM marker"),
            std::vector<std::string>{"master"});
  EXPECT_FALSE(*access_->GetBackupDB()->HasTable("applied"));
  EXPECT_TRUE(
      logger_->Has(zel::LogLevel::Info, "get database upgrade files: [1.0.2 1.9.0 1.10.0]"));
}

TEST_F(UpgradeTest, SameVersionNeedsNothing) {
  Prepare(settings_.Path, "1.0.3", "master");
  AddVersion("1.0.3");
  ASSERT_FALSE(Check());
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "no need upgrade DB, version not changed"));
  EXPECT_FALSE(*access_->GetDB()->HasTable("applied"));
}

TEST_F(UpgradeTest, EqualValuedVersionTextsRunNothing) {
  settings_.Version = "1.0.1";
  Prepare(settings_.Path, "1.0.01", "master");
  AddVersion("1.0.1");
  ASSERT_FALSE(Check());
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "no upgrade files"));
  EXPECT_EQ(Version(access_->GetBackupDB()), "1.0.01");
}

TEST_F(UpgradeTest, DowngradeSwapsInAMatchingBackup) {
  settings_.Version = "1.0.1";
  Prepare(settings_.Path, "1.0.3", "master");
  Prepare(settings_.BackUpPath, "1.0.1", "backup");
  ASSERT_FALSE(Check());
  EXPECT_EQ(Column(access_->GetDB(), "SELECT v FROM marker"), std::vector<std::string>{"backup"});
  EXPECT_EQ(Column(access_->GetBackupDB(), "SELECT v FROM marker"),
            std::vector<std::string>{"master"});
  EXPECT_EQ(Version(access_->GetDB()), "1.0.1");
  EXPECT_EQ(Version(access_->GetBackupDB()), "1.0.3");
  EXPECT_FALSE(fs::exists(settings_.Path + ".swap"));
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "exchangeDB success"));
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "downgrade DB success"));
  // The swapped-in master still takes writes.
  EXPECT_TRUE(access_->GetDB()->Exec("INSERT INTO marker VALUES ('after')").ok());
}

TEST_F(UpgradeTest, DowngradeWithoutMatchingBackupRewritesTheVersion) {
  settings_.Version = "1.0.1";
  Prepare(settings_.Path, "1.0.3", "master");
  Prepare(settings_.BackUpPath, "1.0.2", "backup");
  ASSERT_FALSE(Check());
  EXPECT_EQ(Column(access_->GetDB(), "SELECT v FROM marker"), std::vector<std::string>{"master"});
  EXPECT_EQ(Version(access_->GetDB()), "1.0.1");
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "AutoMigrate success"));
}

TEST_F(UpgradeTest, IllegalVersionText) {
  settings_.Version = "1.0.1";
  Prepare(settings_.Path, "1.0", "master");
  zel::Error err = Check();
  EXPECT_EQ(err.Text(), "illegal version, dbVersion:1.0, cfgVersion:1.0.1");
}

TEST_F(UpgradeTest, FailingScriptRollsBackItsVersionAndLeavesAUsableMaster) {
  settings_.Version = "1.0.3";
  Prepare(settings_.Path, "1.0.0", "master");
  AddVersion("1.0.1");
  AddVersion("1.0.2",
             "CREATE TABLE half_done (v text);\n"
             "INSERT INTO no_such_table VALUES (1);\n");
  AddVersion("1.0.3");
  zel::Error err = Check();
  ASSERT_TRUE(err);
  const std::string file = (dir_ / "upgrade").string() + "/1.0.2/001.sql";
  EXPECT_EQ(err.Text().rfind("DB upgrade failed: exec file " + file + " happen err,err is ", 0), 0u)
      << err.Text();
  auto db = access_->GetDB();
  EXPECT_EQ(Column(db, "SELECT v FROM applied"), std::vector<std::string>{"1.0.1"});
  EXPECT_FALSE(*db->HasTable("half_done"));
  EXPECT_EQ(Version(db), "1.0.1");
  EXPECT_EQ(Column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(db->Exec("INSERT INTO marker VALUES ('after')").ok());
  // The next start runs the remaining versions once the script is mended.
  AddVersion("1.0.2");
  ASSERT_FALSE(Check());
  EXPECT_EQ(Column(db, "SELECT v FROM applied ORDER BY rowid"),
            (std::vector<std::string>{"1.0.1", "1.0.2", "1.0.3"}));
}

TEST_F(UpgradeTest, MissingScriptDirectoryFails) {
  fs::remove_all(dir_ / "upgrade");
  EXPECT_TRUE(Check());
  EXPECT_TRUE(access_->GetDB() != nullptr) << "the database stays open";
}

// The shipped scripts against a database of the first shipped version, made
// before the key-binding indexes existed: the check of the shipped
// configuration brings it to the configured version, keeps its rows and
// leaves both natural-key indexes in place; the scripts alone make them too
// (the check's migration at open makes them first in the program).
TEST_F(UpgradeTest, ShippedScriptsBringAnOldDatabaseToTheShippedVersion) {
  std::ifstream toml(CORVANE_RUNTIME_TOML);
  std::string line, shipped;
  while (std::getline(toml, line) && shipped.empty()) {
    if (line.rfind("Version = \"", 0) == 0) shipped = line.substr(11, line.find('"', 11) - 11);
  }
  std::vector<std::string> versions;
  for (const auto& e : fs::directory_iterator(CORVANE_DB_UPGRADE_DIR)) versions.push_back(e.path().filename());
  std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) { return IsV1BiggerV2(b, a); });
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(shipped, versions.back()) << "the configured version is the newest script directory";

  const char* oldSchema =
      "CREATE TABLE t_key_binding (id integer PRIMARY KEY, created_at datetime, sn text, key integer, "
      "object_id integer, relation_id integer, relation_type integer, type integer, content text, "
      "state integer, icon text, page integer, device_region_state integer)";
  auto indexes = [&](const sqlitedb::Handle& db) {
    return Column(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 't_key_binding' "
                      "ORDER BY name");
  };
  const std::vector<std::string> both{"idx_key_binding_key_page", "idx_key_binding_sn_object"};

  // The scripts alone, on the old schema.
  {
    fs::create_directories(dir_ / "raw");
    auto db = *orm::DB::Open((dir_ / "raw" / "old.db").string());
    ASSERT_FALSE(db->AutoMigrate<model::TSysInfo>());
    ASSERT_TRUE(db->Exec(oldSchema).ok());
    for (const std::string& v : versions) ASSERT_FALSE(pellum::sql::UpgradeDatabase(*db, CORVANE_DB_UPGRADE_DIR, v)) << v;
    EXPECT_EQ(indexes(db), both);
    EXPECT_EQ(Version(db), shipped);
  }

  // The check of the shipped configuration on an old master.
  Prepare(settings_.Path, versions.front(), "master");
  {
    auto db = *orm::DB::Open(settings_.Path);
    ASSERT_TRUE(db->Exec(oldSchema).ok());
    ASSERT_TRUE(db->Exec("INSERT INTO t_key_binding (sn, key, object_id, type) VALUES ('SN1', 8, 1, 1)").ok());
  }
  fs::remove_all(dir_ / "upgrade");
  fs::copy(CORVANE_DB_UPGRADE_DIR, dir_ / "upgrade", fs::copy_options::recursive);
  settings_.Version = shipped;
  ASSERT_FALSE(Check());
  EXPECT_EQ(Version(access_->GetDB()), shipped);
  EXPECT_EQ(indexes(access_->GetDB()), both);
  EXPECT_EQ(Column(access_->GetDB(), "SELECT sn FROM t_key_binding"), std::vector<std::string>{"SN1"});
}

TEST(SqliteDBTest, DisabledDatabaseOpensNothing) {
  fs::path dir = fs::temp_directory_path() / ("sqlitedb_off_" + std::to_string(::getpid()));
  sqlitedb::DatabaseSettings s;
  s.Enable = false;
  s.Path = (dir / "x" / "m.db").string();
  s.BackUpPath = (dir / "x" / "b.db").string();
  auto access = sqlitedb::NewSqliteDB(s);
  ASSERT_TRUE(access != nullptr);
  EXPECT_TRUE(access->GetDB() == nullptr);
  EXPECT_FALSE(fs::exists(dir));
}

TEST(SqliteDBTest, OpeningMakesDirectoriesAndKeepsThePathAsGiven) {
  fs::path dir = fs::temp_directory_path() / ("sqlitedb_on_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  sqlitedb::DatabaseSettings s;
  s.Path = (dir / "a" / "b" / "m.db").string();
  s.BackUpPath = (dir / "c" / "b.db").string();
  auto access = sqlitedb::NewSqliteDB(s);
  ASSERT_TRUE(access != nullptr);
  EXPECT_EQ(*access->GetDatabasePath(), s.Path);
  EXPECT_TRUE(*access->GetDB()->HasTable("t_kvm_screen"));
  EXPECT_FALSE(*access->GetBackupDB()->HasTable("t_kvm_screen")) << "the backup is not migrated";
  access.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
