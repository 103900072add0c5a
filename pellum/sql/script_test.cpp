#include "pellum/sql/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pellum::sql {
namespace {

namespace fs = std::filesystem;

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("script_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "scripts");
    db_ = *orm::DB::Open((dir_ / "m.db").string());
  }
  void TearDown() override {
    db_.reset();
    fs::remove_all(dir_);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::path p = dir_ / "scripts" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string Scripts() const { return (dir_ / "scripts").string(); }
  bool HasTable(const char* name) { return *db_->HasTable(name); }

  fs::path dir_;
  std::shared_ptr<orm::DB> db_;
};

TEST_F(ScriptTest, RunsSqlFilesInNameOrderAndJoinsCrLfLines) {
  Write("1.0.0/b.sql", "INSERT INTO t (v) VALUES ('b');");
  Write("1.0.0/a.sql", "CREATE TABLE t\r\n(v text);\nINSERT INTO t (v) VALUES ('a');");
  Write("1.0.0/c.txt", "this is not sql");
  Write("1.0.0/d.SQL", "this is not run either");
  ASSERT_FALSE(UpgradeDatabase(*db_, Scripts(), "1.0.0"));
  std::vector<std::string> values;
  ASSERT_FALSE(db_->Select("SELECT v FROM t ORDER BY rowid", {},
                           [&](const orm::Row& r) { values.push_back(r.Text(0)); }));
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ScriptTest, FailingStatementRollsBackTheWholeVersion) {
  Write("1.0.0/a.sql", "CREATE TABLE kept_out (v text);");
  Write("1.0.0/b.sql", "INSERT INTO nowhere VALUES (1);");
  zel::Error err = UpgradeDatabase(*db_, Scripts(), "1.0.0");
  ASSERT_TRUE(err);
  const std::string path = Scripts() + "/1.0.0/b.sql";
  EXPECT_EQ(err.Text().rfind("exec file " + path + " happen err,err is ", 0), 0u) << err.Text();
  EXPECT_FALSE(HasTable("kept_out"));
  // The connection is usable afterwards and no transaction is left open.
  EXPECT_TRUE(db_->Exec("CREATE TABLE after (v text)").ok());
  EXPECT_FALSE(db_->Transaction([](orm::DB&) { return zel::Error(); }));
}

TEST_F(ScriptTest, MissingVersionDirectoryAndUnreadableFile) {
  zel::Error err = UpgradeDatabase(*db_, Scripts(), "9.9.9");
  EXPECT_EQ(err.Text(),
            "read dir happen err,err is open " + Scripts() + "/9.9.9: no such file or directory");
  fs::create_directories(dir_ / "scripts" / "1.0.0" / "dir.sql");
  err = UpgradeDatabase(*db_, Scripts(), "1.0.0");
  EXPECT_EQ(err.Text().rfind("read file " + Scripts() + "/1.0.0/dir.sql happen err,err is ", 0), 0u)
      << err.Text();
}

}  // namespace
}  // namespace pellum::sql
