#include "corvane/common/protocol/model/smartscreen.h"

#include <gtest/gtest.h>

#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
using SmartScreenDaoTest = testing::StoreTest;

TEST_F(SmartScreenDaoTest, SourceSelectionMovesToTheNamedSource) {
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenSource, int64_t{1}, {zel::Any(int64_t{3})}).ok());
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenSource, int64_t{1}, {zel::Any(int64_t{4})}).ok());
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenSource, int64_t{2}, {zel::Any(int64_t{1})}).ok());
  auto sources = Read<std::vector<pm::Source>>(tag::DataCenterSmartScreenSource);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0], (pm::Source{1, 0, 2}));
  EXPECT_EQ(sources[1], (pm::Source{3, 0, 0}));
  EXPECT_EQ(sources[2], (pm::Source{4, 0, 0}));
  EXPECT_EQ(Set(tag::DataCenterSmartScreenSource, std::string("a"), {zel::Any(int64_t{1})})
                .error()
                .Text(),
            "a parse to source failed ");
}

TEST_F(SmartScreenDaoTest, PicturesAddUpdateReadAndDelete) {
  auto add = [&](int64_t order, std::string path) {
    auto id = Set(tag::DataCenterSmartScreenStaticPictureList,
                  pm::StaticPicture{0, order, path, "/abs/" + path});
    EXPECT_TRUE(id.ok()) << id.error().Text();
    return *id->get<int64_t>();
  };
  int64_t a = add(3, "a.png");
  int64_t b = add(1, "b.png");
  auto all = Read<std::vector<pm::StaticPicture>>(tag::DataCenterSmartScreenStaticPictureList,
                                                  {zel::Any(std::vector<int64_t>{})});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, b) << "ordered by order";

  // Zero order and empty paths leave the stored values.
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenStaticPictureList, pm::StaticPicture{0, 0, "c.png", ""},
                  {zel::Any(a)})
                  .ok());
  auto one = Read<std::vector<pm::StaticPicture>>(tag::DataCenterSmartScreenStaticPictureList,
                                                  {zel::Any(std::vector<int64_t>{a, 99})});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (pm::StaticPicture{a, 3, "c.png", "/abs/a.png"}));

  EXPECT_EQ(Get(tag::DataCenterSmartScreenStaticPictureList, {zel::Any(std::vector<int64_t>{99})})
                .error()
                .Text(),
            "id is not exist");
  EXPECT_EQ(Get(tag::DataCenterSmartScreenStaticPictureList).error().Text(), "miss key param");
  EXPECT_EQ(
      Get(tag::DataCenterSmartScreenStaticPictureList, {zel::Any(std::string("x"))}).error().Text(),
      "assert failed: keys[0].([]int)");
  EXPECT_EQ(Set(tag::DataCenterSmartScreenStaticPictureList, pm::StaticPicture{},
                {zel::Any(std::string("abc"))})
                .error()
                .Text(),
            "id is not int type ,abc");
  EXPECT_EQ(Set(tag::DataCenterSmartScreenStaticPictureList, int64_t{1}).error().Text(),
            "assert failed: value.(model.StaticPicture)");

  EXPECT_TRUE(Delete(tag::DataCenterSmartScreenStaticPictureList)) << "never without a condition";
  EXPECT_TRUE(
      Delete(tag::DataCenterSmartScreenStaticPictureList, {zel::Any(std::vector<int64_t>{})}));
  EXPECT_EQ(Rows("t_smartscreen_staticpicture_list"), 2);
  ASSERT_FALSE(Delete(tag::DataCenterSmartScreenStaticPictureList, {zel::Any(a), zel::Any(b)}));
  EXPECT_EQ(Rows("t_smartscreen_staticpicture_list"), 0);
}

TEST_F(SmartScreenDaoTest, PollingSettingIsRecordNotFoundUntilWritten) {
  auto empty = Get(tag::DataCenterSmartScreenStaticPicturePollingSetting);
  EXPECT_TRUE(empty.error().Is(ErrRecordNotFound));
  ASSERT_NE(empty->get<pm::StaticPictureDisplayInfo>(), nullptr);
  EXPECT_EQ(empty->get<pm::StaticPictureDisplayInfo>()->StartID, 0);

  pm::StaticPictureDisplayInfo info;
  info.StartID = 5;
  info.PollingSetting = pm::PollingSetting{1, 3, 2};
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenStaticPicturePollingSetting, info).ok());
  info.StartID = 6;
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenStaticPicturePollingSetting, info).ok());
  EXPECT_EQ(Rows("t_smartscreen_staticpicture_polling_setting"), 1);
  auto got =
      Read<pm::StaticPictureDisplayInfo>(tag::DataCenterSmartScreenStaticPicturePollingSetting);
  EXPECT_EQ(got.StartID, 6);
  EXPECT_EQ(got.PollingSetting, (pm::PollingSetting{1, 3, 2}));
  EXPECT_EQ(Set(tag::DataCenterSmartScreenStaticPicturePollingSetting, int64_t{1}).error().Text(),
            "assert failed: value.(model.StaticPictureDisplayInfo)");
}

TEST_F(SmartScreenDaoTest, TimeCodeKeepsOneRow) {
  auto empty = Read<pm::TimeCodeInfo>(tag::DataCenterSmartScreenTimeCode);
  EXPECT_EQ(empty, pm::TimeCodeInfo{});

  pm::TimeCodeInfo info;
  info.SelectedSource = 2;
  info.State = 1;
  info.FPS = 25;
  info.Output = 7;
  info.CaptureTime = "c";
  info.TimeCodeStartEndTime.StartTime = "s";
  info.TimeCodeMemoryAttribute.UserBit = "u";
  info.TimeCodeMemoryAttribute.IsKeepOutput = 1;
  info.TimeCodeTime.CurrentTime = "10:00:00:01";
  info.TimeCodeTime.SourceStatus = 3;
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenTimeCode, info).ok());
  info.FPS = 30;
  ASSERT_TRUE(Set(tag::DataCenterSmartScreenTimeCode, info).ok());
  EXPECT_EQ(Rows("t_time_code"), 1);
  auto got = Read<pm::TimeCodeInfo>(tag::DataCenterSmartScreenTimeCode);
  EXPECT_EQ(got.FPS, 30);
  EXPECT_EQ(got.Output, 0) << "not stored";
  EXPECT_EQ(got.TimeCodeTime.SourceStatus, 0) << "not stored";
  EXPECT_EQ(got.TimeCodeTime.CurrentTime, "10:00:00:01");
  EXPECT_EQ(got.TimeCodeMemoryAttribute.UserBit, "u");
  EXPECT_EQ(Set(tag::DataCenterSmartScreenTimeCode, int64_t{1}).error().Text(),
            "assert value to model.TimeCodeInfo failed");
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
