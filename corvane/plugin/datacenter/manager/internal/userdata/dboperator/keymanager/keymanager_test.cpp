#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/keymanager/keymanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
using KeyManagerDaoTest = testing::StoreTest;

pm::KeyBinding Binding(std::string sn, int64_t key, int64_t object, int64_t type,
                       std::string content = "") {
  pm::KeyBinding b;
  b.SN = std::move(sn);
  b.Key = key;
  b.ObjectID = object;
  b.ObjectType = type;
  b.Content = std::move(content);
  return b;
}

// A filter that adds no condition.
pm::KeyBinding Everything() {
  pm::KeyBinding f;
  f.Key = -1;
  return f;
}

TEST_F(KeyManagerDaoTest, BindingWritesUpdateTheFirstRowOfTheNaturalKey) {
  // Two stored rows with the same natural key: the write updates the lower id.
  auto db = DB();
  for (const char* content : {"first", "second"}) {
    model::KeyBinding row;
    row.SN = "SN1";
    row.ObjectID = 4;
    row.Type = 1;
    row.RelationType = 3;
    row.Content = content;
    ASSERT_FALSE(db->Insert(row));
  }
  pm::KeyBinding b = Binding("SN1", 7, 4, 1, "new");
  b.ID = 99;  // ignored
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, b).ok());
  auto rows =
      Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyBinding, {zel::Any(Everything())});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, 1);
  EXPECT_EQ(rows[0].Content, "new");
  EXPECT_EQ(rows[0].RelationType, 0) << "the whole row is replaced";
  EXPECT_EQ(rows[1].Content, "second");

  // With a relation type the natural key includes it: no match, a new row.
  b.RelationType = 5;
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, b).ok());
  EXPECT_EQ(Rows("t_key_binding"), 3);
}

TEST_F(KeyManagerDaoTest, BindingFilters) {
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("A", 0, 1, 1)).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("A", 1, 2, 1)).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("B", 0, 3, 2)).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeyMediaBinding, Binding("C", 4, 9, 5)).ok());
  struct Case {
    const char* name;
    tag::DataTag tag;
    pm::KeyBinding filter;
    std::size_t rows;
  } cases[] = {
      {"everything", tag::DataCenterKeyBinding, Everything(), 4},
      {"key 0", tag::DataCenterKeyBinding, Binding("", 0, 0, 0), 2},
      {"sn", tag::DataCenterKeyBinding, Binding("A", -1, 0, 0), 2},
      {"type", tag::DataCenterKeyBinding, Binding("", -1, 0, 2), 1},
      {"object ignored by 10016", tag::DataCenterKeyBinding, Binding("", -1, 77, 0), 4},
      {"media: type 5 only", tag::DataCenterKeyMediaBinding, Binding("", -1, -1, 1), 1},
      {"media: object", tag::DataCenterKeyMediaBinding, Binding("", -1, 8, 0), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read<std::vector<pm::KeyBinding>>(c.tag, {zel::Any(c.filter)}).size(), c.rows)
        << c.name;
  }
  EXPECT_EQ(Get(tag::DataCenterKeyBinding).error().Text(), "key is not allowed to be empty");
  EXPECT_EQ(Get(tag::DataCenterKeyBinding, {zel::Any(int64_t{1})}).error().Text(),
            "1 assert to sn failed");
  EXPECT_EQ(Set(tag::DataCenterKeyBinding, int64_t{2}).error().Text(),
            "2 parse to key binding failed");
}

TEST_F(KeyManagerDaoTest, MediaBindingNaturalKeyIsKeyTypeAndPage) {
  pm::KeyBinding b = Binding("X", 4, 9, 5, "one");
  b.PageIndex = 2;
  ASSERT_TRUE(Set(tag::DataCenterKeyMediaBinding, b).ok());
  b.SN = "Y";
  b.ObjectID = 10;
  b.Content = "two";
  ASSERT_TRUE(Set(tag::DataCenterKeyMediaBinding, b).ok());
  auto rows = Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyMediaBinding,
                                                {zel::Any(Binding("", -1, -1, 0))});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Content, "two");
  EXPECT_EQ(rows[0].SN, "Y");
}

TEST_F(KeyManagerDaoTest, DeleteNeedsACondition) {
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("A", 0, 1, 1)).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("B", 0, 2, 1)).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("B", 3, 3, 1)).ok());
  EXPECT_TRUE(Delete(tag::DataCenterKeyBinding, {zel::Any(Everything())}));
  EXPECT_EQ(Rows("t_key_binding"), 3);
  ASSERT_FALSE(Delete(tag::DataCenterKeyBinding, {zel::Any(Binding("", 0, 0, 0))}));
  EXPECT_EQ(Rows("t_key_binding"), 1);
  EXPECT_EQ(Delete(tag::DataCenterKeyBinding, {zel::Any(std::string("k"))}).Text(),
            "k assert keyBindingParam failed");
}

// A stored binding given back as the delete filter removes its own row,
// also when its object and relation ids are 0 (which do not filter).
TEST_F(KeyManagerDaoTest, DeletingAStoredBindingRemovesItsRowOnly) {
  // Layer 0 of screen 0 and layer 5 of screen 1, same key, page and scene;
  // input 0 of type 0 and input 1 of type 2 on two pages of one key.
  auto at = [](int64_t object, int64_t type, int64_t relationID, int64_t relationType, int64_t page) {
    pm::KeyBinding b = Binding("SN", 40, object, type);
    b.RelationID = relationID;
    b.RelationType = relationType;
    b.PageIndex = page;
    return b;
  };
  const std::vector<pm::KeyBinding> rows{at(0, pm::ObjectTypeLayer, 0, 4, 1), at(5, pm::ObjectTypeLayer, 1, 4, 1),
                                         at(0, pm::ObjectTypeInput, 0, 0, 1), at(1, pm::ObjectTypeInput, 0, 2, 2)};
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, rows).ok());
  auto stored = Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyBinding, {zel::Any(Everything())});
  ASSERT_EQ(stored.size(), 4u);
  for (size_t gone : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(gone);
    ASSERT_GT(stored[gone].ID, 0);
    ASSERT_FALSE(Delete(tag::DataCenterKeyBinding, {zel::Any(stored[gone])}));
    auto left = Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyBinding, {zel::Any(Everything())});
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [&](const pm::KeyBinding& b) { return b.ID == stored[gone].ID; }),
              0);
    EXPECT_EQ(left.size(), gone == 0 ? 3u : 2u);
  }
  auto left = Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyBinding, {zel::Any(Everything())});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].ObjectID, 5);
  EXPECT_EQ(left[1].ObjectID, 1);
  // A filter without an id still deletes by its fields.
  pm::KeyBinding inputs = Everything();
  inputs.ObjectType = pm::ObjectTypeInput;
  ASSERT_FALSE(Delete(tag::DataCenterKeyBinding, {zel::Any(inputs)}));
  EXPECT_EQ(Rows("t_key_binding"), 1);
}

TEST_F(KeyManagerDaoTest, TakeLayerUpsertsByID) {
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, Binding("A", 0, 1, 1, "old")).ok());
  pm::KeyBinding keep = Binding("A", 0, 1, 1, "replaced");
  keep.ID = 1;
  pm::KeyBinding keyed = Binding("A", 1, 2, 1, "keyed");
  keyed.ID = 20;
  std::vector<pm::KeyBinding> list{keep, keyed, Binding("A", 2, 3, 1, "new")};
  ASSERT_TRUE(Set(tag::DataCenterKeyTakeLayer, list).ok());
  auto rows =
      Read<std::vector<pm::KeyBinding>>(tag::DataCenterKeyBinding, {zel::Any(Everything())});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Content, "replaced");
  EXPECT_EQ(rows[1].ID, 20) << "a new id keeps its id";
  EXPECT_EQ(rows[2].ID, 21) << "id 0 gets the next row number";
  auto empty = Set(tag::DataCenterKeyTakeLayer, std::vector<pm::KeyBinding>{});
  EXPECT_TRUE(empty.error().Is(pellum::sql::orm::ErrEmptySlice));
}

TEST_F(KeyManagerDaoTest, CalibrationRowsByIndex) {
  ASSERT_TRUE(Set(tag::DataCenterBarCalibrationParams, pm::BarCalibrationParams{0, 900, 100, 5},
                  {zel::Any(int64_t{2})})
                  .ok());
  EXPECT_EQ(DB()->Model<model::BarCalibrationParams>().First()->ID, 3);
  ASSERT_TRUE(Set(tag::DataCenterBarCalibrationParams, pm::BarCalibrationParams{0, 800, 50, 4},
                  {zel::Any(int64_t{2})})
                  .ok());
  auto one = Read<std::vector<pm::BarCalibrationParams>>(tag::DataCenterBarCalibrationParams,
                                                         {zel::Any(int64_t{2})});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (pm::BarCalibrationParams{2, 800, 50, 4}));
  auto never = Read<std::vector<pm::BarCalibrationParams>>(tag::DataCenterBarCalibrationParams,
                                                           {zel::Any(int64_t{0})});
  ASSERT_EQ(never.size(), 1u);
  EXPECT_EQ(never[0], (pm::BarCalibrationParams{-1, 0, 0, 0}));
  EXPECT_EQ(Read<std::vector<pm::BarCalibrationParams>>(tag::DataCenterBarCalibrationParams).size(),
            1u);

  struct Case {
    const char* name;
    zel::Error err;
    std::string text;
  } cases[] = {
      {"read two keys",
       Get(tag::DataCenterBarCalibrationParams, {zel::Any(int64_t{1}), zel::Any(int64_t{2})})
           .error(),
       "invalid length of key"},
      {"read text key",
       Get(tag::DataCenterBarCalibrationParams, {zel::Any(std::string("1"))}).error(),
       "getBarCalibrationParams assert failed"},
      {"write no key", Set(tag::DataCenterBarCalibrationParams, pm::BarCalibrationParams{}).error(),
       "invalid length of key"},
      {"write text key",
       Set(tag::DataCenterBarCalibrationParams, pm::BarCalibrationParams{},
           {zel::Any(std::string("1"))})
           .error(),
       "setBarCalibrationParams assert failed"},
      {"write value",
       Set(tag::DataCenterBarCalibrationParams, int64_t{1}, {zel::Any(int64_t{1})}).error(),
       "setBarCalibrationParams assert failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.Text(), c.text) << c.name;
  EXPECT_TRUE(
      logger_->Has(zel::LogLevel::Error,
                   "setBarCalibrationParams assert failed ,{} is not BarCalibrationParams"));
}

TEST_F(KeyManagerDaoTest, KeyFunctionQueries) {
  dboperator::KeyManagerDao dao(Store().DBOperator(), logger_);
  ASSERT_FALSE(dao.SetKeyFunc(pm::FuncKey{1, 2, 10, 3, 0, "take"}));
  ASSERT_FALSE(dao.SetKeyFunc(pm::FuncKey{1, 2, 10, 3, 0, "take"}));
  ASSERT_FALSE(dao.SetKeyFunc(pm::FuncKey{2, 1, 11, 4, 0, "cut"}));
  EXPECT_EQ(dao.GetKeyFunc()->size(), 3u) << "each store is a new row";
  EXPECT_EQ(dao.GetFunctionByCommand({zel::Any(std::string("cut"))})->size(), 1u);
  EXPECT_EQ(dao.GetFunctionAction({zel::Any(std::vector<int64_t>{10, 11})})->size(), 3u);
  EXPECT_EQ(dao.GetActionByKeyAndOperation({zel::Any(pm::KeyFuncParam{1, 3, 2})})->size(), 2u);
  EXPECT_EQ(dao.GetKeyFuncByMode({zel::Any(pm::FuncModeType::LayerMode)})->size(), 1u);
  EXPECT_EQ(dao.SetKeyFunc(int64_t{1}).Text(), "1 assert to keyFunc failed");
  EXPECT_EQ(dao.GetFunctionByCommand({}).error().Text(), "key is not allowed to be empty");
  EXPECT_EQ(dao.GetFunctionAction({zel::Any(std::string("a"))}).error().Text(),
            "assert key to []int failed");
  EXPECT_EQ(dao.GetKeyFuncByMode({zel::Any(std::string("m"))}).error().Text(),
            "m assert key binding param failed");

  pm::KeyBinding b = Binding("SN", 3, 1, 1);
  b.PageIndex = 2;
  ASSERT_TRUE(Set(tag::DataCenterKeyBinding, b).ok());
  EXPECT_EQ(dao.GetKeyBySNKeyPageIndex({zel::Any(b)})->size(), 1u);
  b.PageIndex = 1;
  EXPECT_TRUE(dao.GetKeyBySNKeyPageIndex({zel::Any(b)})->empty());
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
