#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
using testing::StoreTest;

std::string Unimplemented(tag::DataTag t, const char* op) {
  return zel::Format("unimplemented data tag %v for %v", tag::Named(t), op);
}

using UserDataStoreTest = StoreTest;

// Which operations of which tag have a handler.
TEST_F(UserDataStoreTest, EveryTagAndOperationIsClaimedOrUnimplemented) {
  struct Row {
    tag::DataTag tag;
    bool read, write, del;
  } rows[] = {
      {10000, false, false, false}, {10001, false, false, false}, {10002, true, false, false},
      {10003, true, false, false},  {10004, true, false, false},  {10005, true, false, false},
      {10006, false, false, false}, {10007, false, false, false}, {10008, true, true, false},
      {10009, true, true, false},   {10010, true, true, false},   {10011, true, true, true},
      {10012, true, true, false},   {10013, false, true, false},  {10014, true, true, false},
      {10015, true, true, false},   {10016, true, true, true},    {10017, true, true, false},
      {10018, true, true, true},    {10019, true, true, true},    {10020, false, false, false},
      {10021, true, true, true},    {10022, false, true, true},   {10023, true, true, true},
      {10024, false, true, true},   {10025, true, true, false},   {10026, false, true, false},
      {10027, true, true, false},
  };
  for (const Row& r : rows) {
    if (r.tag == tag::DataCenterCloseDataBase) continue;  // would close the database for the rest
    SCOPED_TRACE(tag::String(r.tag));
    auto got = Get(r.tag);
    EXPECT_EQ(got.error().Text() == Unimplemented(r.tag, "GET"), !r.read) << got.error().Text();
    auto set = Set(r.tag, zel::Any());
    EXPECT_EQ(set.error().Text() == Unimplemented(r.tag, "SET"), !r.write) << set.error().Text();
    zel::Error del = Delete(r.tag);
    EXPECT_EQ(del.Text() == Unimplemented(r.tag, "DELETE"), !r.del) << del.Text();
  }
  EXPECT_EQ(Get(tag::DataCenterUpgradeDatabase).error().Text(),
            "unimplemented data tag DataCenterUpgradeDatabase for GET");
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Error,
                           "unimplemented data tag DataCenterUpgradeDatabase for GET"));
}

TEST_F(UserDataStoreTest, SuccessfulWritesAndDeletesAreAnnounced) {
  pm::Light light;
  light.LightType = 1;
  light.Index = 2;
  api::Keys keys{zel::Any(int64_t{7}), zel::Any(std::string("x"))};
  ASSERT_TRUE(Set(tag::DataCenterLightInit, light, keys).ok());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].tag, tag::DataCenterLightInit);
  EXPECT_EQ(events_[0].msg.EventType, pm::DataCenterEventType::Add);
  ASSERT_EQ(events_[0].msg.Key.size(), 2u);
  EXPECT_EQ(*events_[0].msg.Key[0].get<int64_t>(), 7);
  ASSERT_NE(events_[0].msg.Data.get<pm::Light>(), nullptr);
  EXPECT_EQ(*events_[0].msg.Data.get<pm::Light>(), light)
      << "the value given, not the one returned";

  // A refused write changes nothing and announces nothing.
  EXPECT_EQ(Set(tag::DataCenterKeySkin, std::string("no")).error().Text(),
            "dao  setKeySkin assert keySkin not ok");
  EXPECT_EQ(events_.size(), 1u);
  // An unclaimed delete neither.
  EXPECT_TRUE(Delete(tag::DataCenterKeySkin));
  EXPECT_EQ(events_.size(), 1u);

  pm::StaticPicture picture;
  picture.Order = 1;
  auto id = Set(tag::DataCenterSmartScreenStaticPictureList, picture);
  ASSERT_TRUE(id.ok());
  events_.clear();
  api::Keys ids{zel::Any(std::vector<int64_t>{*id->get<int64_t>()})};
  ASSERT_FALSE(Delete(tag::DataCenterSmartScreenStaticPictureList, ids));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].msg.EventType, pm::DataCenterEventType::Delete);
  EXPECT_EQ(events_[0].msg.Key.size(), 1u);
  EXPECT_FALSE(events_[0].msg.Data.has_value());
}

// Writes made inside one transaction keep the result they have alone: a
// binding list that fails part way is undone whole, the lists before and
// after it stay; only the writes that succeeded are announced. Another
// task's write waits for the commit.
TEST_F(UserDataStoreTest, OneTransactionKeepsEachWritesOwnResult) {
  ASSERT_TRUE(DB()->Exec("CREATE TRIGGER refuse BEFORE INSERT ON t_key_binding WHEN NEW.sn = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  auto binding = [](std::string sn, int64_t object) {
    pm::KeyBinding b;
    b.SN = std::move(sn);
    b.ObjectID = object;
    b.ObjectType = 1;
    return b;
  };
  std::vector<zel::Error> results;
  std::thread other;
  std::atomic<bool> otherDone{false};
  zel::Error committed = Store().InOneTransaction([&] {
    results.push_back(Set(tag::DataCenterKeyBinding, std::vector{binding("A", 1), binding("A", 2)}).error());
    results.push_back(Set(tag::DataCenterKeyBinding, std::vector{binding("B", 1), binding("bad", 2)}).error());
    results.push_back(Set(tag::DataCenterKeyBinding, binding("C", 1)).error());
    other = std::thread([&] {
      (void)Set(tag::DataCenterKeyBinding, binding("D", 1));
      otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherDone) << "another task's write went into the open transaction";
  });
  other.join();
  EXPECT_FALSE(committed) << committed.Text();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[0]);
  EXPECT_NE(results[1].Text().find("refused"), std::string::npos) << results[1].Text();
  EXPECT_FALSE(results[2]);
  std::vector<std::string> stored;
  ASSERT_FALSE(DB()->Select("SELECT sn FROM t_key_binding ORDER BY id", {},
                            [&](const pellum::sql::orm::Row& r) { stored.push_back(r.Text(0)); }));
  EXPECT_EQ(stored, (std::vector<std::string>{"A", "A", "C", "D"}));
  EXPECT_EQ(events_.size(), 3u) << "the refused list is not announced";
}

TEST_F(UserDataStoreTest, SystemHelperTags) {
  EXPECT_EQ(Read<std::string>(tag::DataCenterGetDatabasePath), settings_.DataBase.Path);
  EXPECT_TRUE(Get(tag::DataCenterAutoMigrate).ok());
  api::Keys two{zel::Any(settings_.DataBase), zel::Any(settings_.DataBase)};
  EXPECT_EQ(Get(tag::DataCenterOpenDataBase, two).error().Text(), "OpenDataBase cfg param error");
  EXPECT_EQ(Get(tag::DataCenterOpenDataBase, {zel::Any(std::string("x"))}).error().Text(),
            "OpenDataBase cfg format error");
  DatabaseSettings other = settings_.DataBase;
  other.Path = (dir_ / "other" / "o.db").string();
  std::filesystem::create_directories(dir_ / "other");
  ASSERT_TRUE(Get(tag::DataCenterOpenDataBase, {zel::Any(other)}).ok());
  EXPECT_EQ(Read<std::string>(tag::DataCenterGetDatabasePath), other.Path);
  ASSERT_TRUE(Get(tag::DataCenterAutoMigrate).ok());
  // The [DataBase] record as the runtime.toml tag hands it out.
  protocol::config::DataBase record{(dir_ / "other" / "r.db").string(),
                                    (dir_ / "other" / "r.bak.db").string(), "", "1.0.0", true};
  ASSERT_TRUE(Get(tag::DataCenterOpenDataBase, {zel::Any(record)}).ok());
  EXPECT_EQ(Read<std::string>(tag::DataCenterGetDatabasePath), record.Path);
  ASSERT_TRUE(Get(tag::DataCenterCloseDataBase).ok());
  EXPECT_EQ(Get(tag::DataCenterKeySkin).error().Text(), "user database is not open");
}

TEST_F(UserDataStoreTest, DisabledDatabaseAnswersNotOpen) {
  settings_.DataBase.Enable = false;
  EXPECT_EQ(Get(tag::DataCenterLight, {zel::Any(pm::LightReq{-1, -1})}).error().Text(),
            "user database is not open");
  EXPECT_FALSE(std::filesystem::exists(settings_.DataBase.Path));
  EXPECT_TRUE(events_.empty());
}

TEST_F(UserDataStoreTest, CreationRunsTheVersionCheck) {
  std::filesystem::create_directories(dir_ / "upgrade" / "1.0.0");
  std::ofstream(dir_ / "upgrade" / "1.0.0" / "init.sql")
      << "INSERT INTO t_sys_info (version) VALUES ('1.0.0');";
  Store();
  auto info = DB()->Model<model::TSysInfo>().First();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->Version, "1.0.0");
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "start database upgrade check"));
}

TEST_F(UserDataStoreTest, FailedVersionCheckLeavesAUsableStore) {
  std::filesystem::remove_all(dir_ / "upgrade");
  ASSERT_TRUE(Set(tag::DataCenterKeySkin, pm::KeySkin{3}).ok());
  EXPECT_TRUE(logger_->HasPrefix(zel::LogLevel::Error, "DBUpgradeCheck failed: "));
  EXPECT_EQ(Read<pm::KeySkin>(tag::DataCenterKeySkin).ID, 3);
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
