#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/cipher.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;

pm::PtzSignal Camera(std::string name, std::string ip, std::string password, int64_t port = 80,
                     int64_t speed = 5) {
  pm::PtzSignal s;
  s.Account = "admin";
  s.Password = std::move(password);
  s.PtzSignalBase = pm::PtzSignalBase{std::move(name), std::move(ip), port, speed};
  return s;
}

pm::PtzSignalQuery ByName(std::string name, int64_t limit = 0, int64_t page = 0) {
  pm::PtzSignalQuery q;
  q.PtzSignalThumb.PtzSignalInfo.PtzSignal.PtzSignalBase.Name = std::move(name);
  q.Limit = limit;
  q.Page = page;
  return q;
}

pm::PtzPreset Preset(int64_t camera, int64_t order, std::string name, std::string token) {
  pm::PtzPreset p;
  p.PtzPresetBase.PtzSignalID.SignalID = camera;
  p.PtzPresetBase.Order = order;
  p.PtzPresetBase.Name = std::move(name);
  p.PtzPresetToken.PresetToken = std::move(token);
  return p;
}

class PtzDaoTest : public testing::StoreTest {
 protected:
  int64_t Add(const pm::PtzSignal& s) {
    auto id = Set(tag::DataCenterPtzSignals, s);
    EXPECT_TRUE(id.ok()) << id.error().Text();
    return *id->get<int64_t>();
  }
  std::vector<pm::PtzSignalInfo> Cameras(const pm::PtzSignalQuery& q) {
    return Read<std::vector<pm::PtzSignalInfo>>(tag::DataCenterPtzSignals, {zel::Any(q)});
  }
  std::string StoredPassword(int64_t id) {
    return DB()->Model<model::Signal>().WhereEq("id", id).First()->Password;
  }
};

TEST_F(PtzDaoTest, PasswordsAreEncipheredAtRestAndReadInPlain) {
  int64_t id = Add(Camera("cam", "10.0.0.9", "s3cret"));
  EXPECT_EQ(StoredPassword(id).find("s3cret"), std::string::npos);
  EXPECT_EQ(StoredPassword(id).rfind("enc1:", 0), 0u);
  auto cams = Cameras(ByName("cam"));
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].PtzSignal.Password, "s3cret");
  EXPECT_EQ(cams[0].PtzSignalID.SignalID, id);

  struct stat st {};
  ASSERT_EQ(::stat(settings_.PasswordKeyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An update without a password keeps the stored one; zero numbers keep theirs.
  ASSERT_TRUE(
      Set(tag::DataCenterPtzSignals, Camera("cam2", "10.0.0.10", "", 0, 0), {zel::Any(id)}).ok());
  cams = Cameras(ByName("cam2"));
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].PtzSignal.Password, "s3cret");
  EXPECT_EQ(cams[0].PtzSignal.PtzSignalBase.Port, 80);
  EXPECT_EQ(cams[0].PtzSignal.PtzSignalBase.Speed, 5);
  EXPECT_TRUE(logger_->HasPrefix(zel::LogLevel::Info, "update ptz signal , signal db is"));
  EXPECT_FALSE(logger_->Mentions("s3cret")) << "passwords are never logged";

  // A password stored in plain text by an older version reads back as stored,
  // and so does one enciphered with another key.
  ASSERT_TRUE(DB()->Exec("UPDATE t_signal SET password = 'plain' WHERE id = ?", {id}).ok());
  EXPECT_EQ(Cameras(ByName("cam2"))[0].PtzSignal.Password, "plain");
  dboperator::PasswordCipher other(std::array<uint8_t, 32>{1});
  std::string foreign = *other.Encipher("x");
  ASSERT_TRUE(DB()->Exec("UPDATE t_signal SET password = ? WHERE id = ?", {foreign, id}).ok());
  EXPECT_EQ(Cameras(ByName("cam2"))[0].PtzSignal.Password, foreign);

  // The key survives a restart.
  store_.reset();
  ASSERT_TRUE(Set(tag::DataCenterPtzSignals, Camera("", "", "again"), {zel::Any(id)}).ok());
  store_.reset();
  EXPECT_EQ(Cameras(ByName("cam2"))[0].PtzSignal.Password, "again");
}

TEST_F(PtzDaoTest, ReadsMatchWholeNamesAndPage) {
  Add(Camera("cam", "10.0.0.1", ""));
  Add(Camera("camera", "10.0.0.2", ""));
  EXPECT_EQ(Cameras(ByName("cam")).size(), 1u);
  int64_t second = Add(Camera("camera", "10.0.0.2", ""));
  EXPECT_EQ(Cameras(ByName("camera")).size(), 2u) << "no duplicate check";
  pm::PtzSignalQuery byID;
  byID.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID = second;
  EXPECT_EQ(Cameras(byID).size(), 1u);
  for (int i = 0; i < 40; ++i) Add(Camera("c" + std::to_string(i), "10.0.1.1", ""));
  auto page = Cameras(ByName("", 20, 2));
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(page[0].PtzSignalID.SignalID, 21);
  EXPECT_TRUE(Set(tag::DataCenterPtzSignals, Camera("u", "", ""), {zel::Any(int64_t{999})}).ok())
      << "an unknown id changes nothing";
}

TEST_F(PtzDaoTest, DeletingCamerasLeavesTheirPresets) {
  int64_t a = Add(Camera("a", "10.0.0.1", ""));
  int64_t b = Add(Camera("b", "10.0.0.2", ""));
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, Preset(a, 1, "p", "t1")).ok());
  std::vector<pm::PtzSignalID> ids{{a}, {b}};
  ASSERT_FALSE(Delete(tag::DataCenterPtzSignals, {zel::Any(ids)}));
  EXPECT_EQ(Rows("t_signal"), 0);
  EXPECT_EQ(Read<std::vector<pm::PtzPreset>>(tag::DataCenterPtzPresets, {zel::Any(a)}).size(), 1u);
  EXPECT_EQ(Delete(tag::DataCenterPtzSignals, {zel::Any(int64_t{1})}).Text(),
            "delete ptz 1 parse to PtzDeviceQuery failed ");
}

TEST_F(PtzDaoTest, PresetsUpsertByCameraAndToken) {
  auto first = Set(tag::DataCenterPtzPresets, Preset(1, 1, "one", "tok"));
  auto again = Set(tag::DataCenterPtzPresets, Preset(1, 7, "renamed", "tok"));
  EXPECT_EQ(*first->get<int64_t>(), *again->get<int64_t>());
  auto empty1 = Set(tag::DataCenterPtzPresets, Preset(1, 2, "e1", ""));
  auto empty2 = Set(tag::DataCenterPtzPresets, Preset(1, 3, "e2", ""));
  EXPECT_EQ(*empty1->get<int64_t>(), *empty2->get<int64_t>());
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, Preset(2, 1, "other", "tok")).ok());
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, Preset(3, 1, "kept", "tok")).ok());

  auto presets =
      Read<std::vector<pm::PtzPreset>>(tag::DataCenterPtzPresets, {zel::Any(int64_t{1})});
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].PtzPresetBase.Name, "renamed");
  EXPECT_EQ(presets[0].PtzPresetBase.Order, 7);

  ASSERT_FALSE(Delete(tag::DataCenterPtzPresets, {zel::Any(std::vector<int64_t>{1, 2})}));
  EXPECT_EQ(Rows("t_ptz_preset"), 1);
  EXPECT_EQ(Get(tag::DataCenterPtzPresets).error().Text(),
            "get ptz preset signal param failed . parameter error");
  EXPECT_EQ(Get(tag::DataCenterPtzPresets, {zel::Any(std::string("x"))}).error().Text(),
            "x parse to int failed ");
  EXPECT_EQ(Delete(tag::DataCenterPtzPresets, {zel::Any(std::string("x"))}).Text(),
            "delete ptz presets. x parse to PtzDeviceQuery failed ");
}


TEST_F(PtzDaoTest, AListReplacesACamerasPresetsAtOnce) {
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, Preset(1, 0, "old", "t0")).ok());
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, Preset(2, 0, "other", "t0")).ok());
  std::vector<pm::PtzPreset> list = {Preset(1, 2, "b", "t2"), Preset(1, 1, "a", "t1")};
  ASSERT_TRUE(Set(tag::DataCenterPtzPresets, list, {zel::Any(int64_t{1})}).ok());
  auto presets =
      Read<std::vector<pm::PtzPreset>>(tag::DataCenterPtzPresets, {zel::Any(int64_t{1})});
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].PtzPresetToken.PresetToken, "t2");
  EXPECT_EQ(presets[1].PtzPresetBase.Order, 1);
  EXPECT_EQ(Rows("t_ptz_preset"), 3);  // the other camera's row stays
  EXPECT_FALSE(Set(tag::DataCenterPtzPresets, list).ok());  // no camera named
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
