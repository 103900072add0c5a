// A writer process killed at any moment leaves a usable master that holds
// every write it acknowledged: during a stream of writes, during an upgrade
// script, and during the downgrade swap.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
namespace orm = pellum::sql::orm;
namespace fs = std::filesystem;

// Runs body in a child process that reports progress as 4-byte numbers on a
// pipe. The parent reads until stop() says so (or the child ends, or 20 s
// pass), then kills the child. Returns the numbers read.
std::vector<int32_t> RunAndKill(const std::function<void(int fd)>& body,
                                const std::function<bool(const std::vector<int32_t>&)>& stop,
                                std::chrono::microseconds extraDelay = {}) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::vector<int32_t> got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stop(got) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int32_t v;
    if (::read(fds[0], &v, sizeof v) != sizeof v) break;
    got.push_back(v);
  }
  if (extraDelay.count() > 0) std::this_thread::sleep_for(extraDelay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fds[0]);
  return got;
}

void Report(int fd, int32_t v) { (void)!::write(fd, &v, sizeof v); }

class CrashTest : public testing::StoreTest {
 protected:
  std::string Integrity(const std::string& path) {
    auto db = orm::DB::Open(path);
    if (!db.ok()) return db.error().Text();
    std::string out;
    zel::Error err =
        (*db)->Select("PRAGMA integrity_check", {}, [&](const orm::Row& r) { out += r.Text(0); });
    return err ? err.Text() : out;
  }
  std::string Version(const std::string& path) {
    auto db = orm::DB::Open(path);
    auto row = (*db)->Model<model::TSysInfo>().First();
    return row.ok() ? row->Version : "";
  }
  void WriteScript(const std::string& version, const std::string& text) {
    fs::create_directories(dir_ / "upgrade" / version);
    std::ofstream(dir_ / "upgrade" / version / "001.sql") << text;
  }
  void SeedVersion(const std::string& path, const std::string& version, int64_t rows) {
    fs::create_directories(fs::path(path).parent_path());
    auto db = *orm::DB::Open(path);
    ASSERT_FALSE(db->AutoMigrate<model::TSysInfo>());
    ASSERT_TRUE(db->Exec("DELETE FROM t_sys_info").ok());
    model::TSysInfo info;
    info.Version = version;
    ASSERT_FALSE(db->Insert(info));
    ASSERT_TRUE(db->Exec("CREATE TABLE IF NOT EXISTS big (x integer, v text)").ok());
    ASSERT_TRUE(
        db->Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < ?) "
                 "INSERT INTO big SELECT x, hex(randomblob(64)) FROM c",
                 {rows})
            .ok());
  }
};

TEST_F(CrashTest, AcknowledgedWritesSurviveAKill) {
  auto acked = RunAndKill(
      [&](int fd) {
        auto store = NewUserDataStore(nullptr, settings_, logger_);
        for (int32_t i = 0;; ++i) {
          pm::Light l;
          l.LightType = 1;
          l.Index = i;
          l.Brightness = i;
          if (store->SetData(tag::DataCenterLightInit, l, {}).ok()) Report(fd, i);
        }
      },
      [](const std::vector<int32_t>& got) { return got.size() >= 300; });
  ASSERT_GE(acked.size(), 300u);
  EXPECT_EQ(Integrity(settings_.DataBase.Path), "ok");
  std::set<int64_t> stored;
  auto db = *orm::DB::Open(settings_.DataBase.Path);
  auto rows = db->Model<model::TLight>().Find();
  ASSERT_TRUE(rows.ok()) << rows.error().Text();
  for (const auto& row : *rows) stored.insert(row.Index);
  for (int32_t i : acked) EXPECT_TRUE(stored.count(i)) << "acknowledged light " << i << " lost";
}

TEST_F(CrashTest, KilledUpgradeLeavesTheOldOrTheNewVersion) {
  settings_.DataBase.Version = "1.0.1";
  WriteScript("1.0.1",
              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 400000) "
              "INSERT INTO big SELECT x, hex(randomblob(64)) FROM c;\n"
              "DELETE FROM t_sys_info;\nINSERT INTO t_sys_info (version) VALUES ('1.0.1');\n");
  for (int delayMs : {1, 20, 60, 150, 400}) {
    SCOPED_TRACE(delayMs);
    fs::remove_all(dir_ / "db");
    SeedVersion(settings_.DataBase.Path, "1.0.0", 10);
    RunAndKill(
        [&](int fd) {
          Report(fd, 0);
          NewUserDataStore(nullptr, settings_, logger_);
          Report(fd, 1);
          ::pause();
        },
        [](const std::vector<int32_t>& got) { return !got.empty(); },
        std::chrono::milliseconds(delayMs));
    EXPECT_EQ(Integrity(settings_.DataBase.Path), "ok");
    const std::string v = Version(settings_.DataBase.Path);
    EXPECT_TRUE(v == "1.0.0" || v == "1.0.1") << v;
    auto db = *orm::DB::Open(settings_.DataBase.Path);
    int64_t rows = 0;
    ASSERT_FALSE(
        db->Select("SELECT count(*) FROM big", {}, [&](const orm::Row& r) { rows = r.Int(0); }));
    EXPECT_EQ(rows, v == "1.0.0" ? 10 : 400010) << "a version applies whole or not at all";
    // The next start completes the upgrade.
    db.reset();
    store_.reset();
    Store();
    EXPECT_EQ(Version(settings_.DataBase.Path), "1.0.1");
    store_.reset();
  }
}

TEST_F(CrashTest, KilledDowngradeSwapLeavesUsableFiles) {
  settings_.DataBase.Version = "1.0.1";
  for (int delayMs : {1, 10, 30, 80, 200}) {
    SCOPED_TRACE(delayMs);
    fs::remove_all(dir_ / "db");
    SeedVersion(settings_.DataBase.Path, "1.0.3", 200000);
    SeedVersion(settings_.DataBase.BackUpPath, "1.0.1", 100000);
    RunAndKill(
        [&](int fd) {
          Report(fd, 0);
          NewUserDataStore(nullptr, settings_, logger_);
          ::pause();
        },
        [](const std::vector<int32_t>& got) { return !got.empty(); },
        std::chrono::milliseconds(delayMs));
    for (const std::string& path : {settings_.DataBase.Path, settings_.DataBase.BackUpPath}) {
      EXPECT_EQ(Integrity(path), "ok") << path;
      const std::string v = Version(path);
      EXPECT_TRUE(v == "1.0.1" || v == "1.0.3") << path << ": " << v;
    }
  }
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
