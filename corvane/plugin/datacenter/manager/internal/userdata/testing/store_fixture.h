// A user-data store on temporary database files, with the change events it
// sends and the lines it logs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/testing/capture_logger.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"

namespace corvane::datacenter::manager::internal::userdata::testing {

struct ChangeEvent {
  tag::DataTag tag;
  DataCenterChangeMsg msg;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("userdata_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "upgrade");
    settings_.DataBase.Path = (dir_ / "db" / "user.db").string();
    settings_.DataBase.BackUpPath = (dir_ / "db" / "user_bak.db").string();
    settings_.DataBase.UpgradeScriptDir = "./upgrade";
    settings_.DataBase.Version = "1.0.0";
    settings_.ProgramDir = dir_.string();
    settings_.PasswordKeyFile = (dir_ / "config" / "userdata.key").string();
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  UserData& Store() {
    if (!store_) {
      store_ = NewUserDataStore(
          [this](tag::DataTag t, DataCenterChangeMsg m) {
            events_.push_back({t, std::move(m)});
          },
          settings_, logger_);
    }
    return *store_;
  }
  sqlitedb::Handle DB() { return Store().DBOperator()->GetDB(); }

  zel::Result<zel::Any> Get(tag::DataTag t, api::Keys keys = {}) { return Store().Get(t, keys); }
  zel::Result<zel::Any> Set(tag::DataTag t, zel::Any v, api::Keys keys = {}) {
    return Store().SetData(t, v, keys);
  }
  zel::Error Delete(tag::DataTag t, api::Keys keys = {}) { return Store().Delete(t, keys); }

  // The value of a read that must succeed, as T.
  template <class T>
  T Read(tag::DataTag t, api::Keys keys = {}) {
    auto got = Get(t, std::move(keys));
    EXPECT_TRUE(got.ok()) << got.error().Text();
    const T* v = got->template get<T>();
    EXPECT_NE(v, nullptr) << "value of tag " << t << " is not the expected type";
    return v ? *v : T{};
  }
  int64_t Rows(const std::string& table) {
    int64_t n = -1;
    zel::Error err = DB()->Select("SELECT count(*) FROM \"" + table + "\"", {},
                                  [&](const pellum::sql::orm::Row& r) { n = r.Int(0); });
    EXPECT_FALSE(err) << err.Text();
    return n;
  }

  std::filesystem::path dir_;
  UserDataSettings settings_;
  std::shared_ptr<CaptureLogger> logger_ = std::make_shared<CaptureLogger>();
  std::vector<ChangeEvent> events_;
  std::unique_ptr<UserData> store_;
};

}  // namespace corvane::datacenter::manager::internal::userdata::testing
