#include "corvane/plugin/datacenter/manager/internal/memdata/memdata.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "corvane/plugin/datacenter/api/values.h"

namespace corvane::datacenter::manager::internal::memdata {
namespace {

using api::DataCenterEventType;

struct Token {
  std::string Value;
  int64_t Level = 0;
  bool operator==(const Token&) const = default;
};

struct Recorder {
  std::mutex mu;
  std::vector<std::pair<tag::DataTag, DataCenterChangeMsg>> events;
  ChangeNotifier Notifier() {
    return [this](tag::DataTag t, DataCenterChangeMsg m) {
      std::lock_guard lock(mu);
      events.emplace_back(t, std::move(m));
    };
  }
};

class MemDataTest : public ::testing::Test {
 protected:
  void SetUp() override { api::RegisterValueType<Token>(); }
  Recorder rec;
  MemData store{rec.Notifier()};
};

TEST_F(MemDataTest, PlainValueSendsAddThenNothingThenUpdate) {
  const tag::DataTag t = tag::DataCenterMemDataEthMode;
  ASSERT_FALSE(store.Set(t, int64_t{1}, {}).error());
  ASSERT_FALSE(store.Set(t, int64_t{1}, {}).error());
  ASSERT_FALSE(store.Set(t, int64_t{2}, {}).error());
  ASSERT_FALSE(store.Set(t, std::string("2"), {}).error());  // another type is a change
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].first, t);
  EXPECT_EQ(rec.events[0].second.EventType, DataCenterEventType::Add);
  EXPECT_EQ(rec.events[1].second.EventType, DataCenterEventType::Update);
  EXPECT_EQ(*zel::AnyCast<int64_t>(rec.events[1].second.Data), 2);
  EXPECT_EQ(rec.events[2].second.EventType, DataCenterEventType::Update);
  auto got = store.Get(t, {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*zel::AnyCast<std::string>(*got), "2");
}

TEST_F(MemDataTest, KeyedValuesAreCopiesAndChangeOnlyOnRealChange) {
  const tag::DataTag t = tag::DataCenterMemDataDeviceToken;
  ASSERT_FALSE(store.Set(t, Token{"abc", 1}, {std::string("SN1")}).error());
  ASSERT_FALSE(store.Set(t, Token{"abc", 1}, {std::string("SN1")}).error());
  ASSERT_FALSE(store.Set(t, Token{"abc", 2}, {std::string("SN1")}).error());
  ASSERT_FALSE(store.Set(t, Token{"x", 0}, {std::string("SN2")}).error());
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].second.EventType, DataCenterEventType::Add);
  ASSERT_EQ(rec.events[0].second.Key.size(), 1u);
  EXPECT_EQ(*zel::AnyCast<std::string>(rec.events[0].second.Key[0]), "SN1");
  EXPECT_EQ(rec.events[1].second.EventType, DataCenterEventType::Update);
  EXPECT_EQ(rec.events[2].second.EventType, DataCenterEventType::Add);

  auto copy = store.Get(t, {std::string("SN1")});
  ASSERT_TRUE(copy.ok());
  zel::AnyCast<Token>(*copy)->Value = "changed";
  EXPECT_EQ(zel::AnyCast<Token>(*store.Get(t, {std::string("SN1")}))->Value, "abc");

  auto whole = store.Get(t, {});
  ASSERT_TRUE(whole.ok());
  const auto* inner = zel::AnyCast<KeyedValuesPtr>(*whole);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ((*inner)->Count(), 2);

  EXPECT_EQ(store.Get(t, {std::string("SN9")}).error().Text(),
            "can not find copyValue from dataCenter,dataTag is DataCenterMemDataDeviceToken, key "
            "is [SN9]");
}

TEST_F(MemDataTest, ErrorsChangeNothingAndSendNothing) {
  EXPECT_EQ(store.Get(4999, {}).error().Text(), "dataTag DataTag(4999) is not exist");
  ASSERT_FALSE(store.Set(tag::DataCenterUpgradeFlag, true, {}).error());
  rec.events.clear();
  EXPECT_EQ(store.Get(tag::DataCenterUpgradeFlag, {std::string("k")}).error().Text(),
            "data is not map , tag is  : DataCenterUpgradeFlag");
  EXPECT_EQ(store.Set(tag::DataCenterUpgradeFlag, true, {std::string("k")}).error().Text(),
            "set dataTag: DataCenterUpgradeFlag, copyValue: true, copyValue is not map");
  EXPECT_EQ(store.Delete(tag::DataCenterUpgradeFlag, {std::string("k")}).Text(),
            "data is not map , tag is  : DataCenterUpgradeFlag");
  EXPECT_EQ(store.Delete(5002, {}).Text(), "dataTag DataCenterMemDataDeviceGroupInfo is not exist");
  // A keyed write of nothing under a new tag stores nothing.
  ASSERT_FALSE(store.Set(5003, zel::Any(), {std::string("k")}).error());
  EXPECT_FALSE(store.Get(5003, {}).ok());
  EXPECT_TRUE(rec.events.empty());
  // A plain write replaces a keyed table.
  ASSERT_FALSE(store.Set(5004, int64_t{1}, {std::string("k")}).error());
  ASSERT_FALSE(store.Set(5004, int64_t{1}, {}).error());
  EXPECT_NE(zel::AnyCast<int64_t>(*store.Get(5004, {})), nullptr);
}

TEST_F(MemDataTest, DeleteKeysThenTag) {
  const tag::DataTag t = tag::DataCenterMemDataDeviceInfo;
  ASSERT_FALSE(store.Set(t, Token{"a"}, {std::string("A")}).error());
  ASSERT_FALSE(store.Set(t, Token{"b"}, {std::string("B")}).error());
  rec.events.clear();
  EXPECT_EQ(store.Delete(t, {std::string("C")}).Text(),
            "can not find copyValue from dataCenter,dataTag is DataCenterMemDataDeviceInfo, key "
            "is [C]");
  EXPECT_TRUE(rec.events.empty());
  ASSERT_FALSE(store.Delete(t, {std::string("A")}));
  ASSERT_FALSE(store.Delete(t, {std::string("B")}));
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[1].second.EventType, DataCenterEventType::Delete);
  EXPECT_EQ(zel::AnyCast<Token>(rec.events[1].second.Data)->Value, "b");
  EXPECT_EQ(store.Get(t, {std::string("A")}).error().Text(),
            "dataTag DataCenterMemDataDeviceInfo is not exist");

  ASSERT_FALSE(store.Set(5006, int64_t{3}, {}).error());
  ASSERT_FALSE(store.Delete(5006, {}));
  EXPECT_EQ(rec.events.back().second.EventType, DataCenterEventType::Delete);
  EXPECT_FALSE(rec.events.back().second.Data.has_value());
}

TEST_F(MemDataTest, ConcurrentKeyedWritersToANewTagLoseNoKey) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 200;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      for (int k = 0; k < kKeys; ++k) {
        EXPECT_FALSE(store.Set(5005, int64_t{k}, {int64_t{i * kKeys + k}}).error());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto whole = store.Get(5005, {});
  ASSERT_TRUE(whole.ok());
  const auto* inner = zel::AnyCast<KeyedValuesPtr>(*whole);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ((*inner)->Count(), kThreads * kKeys);
  EXPECT_EQ(rec.events.size(), static_cast<size_t>(kThreads * kKeys));
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::memdata
