#include "corvane/common/util/imap/map.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane::util::imap {
namespace {

TEST(Map, OperationsKeepTheirContracts) {
  auto m = NewSyncMap<std::string, int>();
  EXPECT_FALSE(m->Insert("a", 1));
  EXPECT_EQ(m->Insert("a", 2).Text(), "the key value already exists");
  EXPECT_EQ(m->Find("a"), 1);
  m->ForceReplace("a", 3);
  EXPECT_EQ(m->Find("a"), 3);
  EXPECT_EQ(m->Replace("b", 1).Text(), "cannot find value by key");
  EXPECT_FALSE(m->Contain("b"));
  EXPECT_FALSE(m->Replace("a", 4));
  EXPECT_EQ(m->Find("a"), 4);
  EXPECT_EQ(m->Find("zz"), std::nullopt);
  m->Clear("zz");
  EXPECT_EQ(m->Count(), 1);
  m->ForceReplace("b", 5);
  auto keys = m->Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  auto values = m->Values();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{4, 5}));

  int calls = 0;
  m->Foreach([&](const std::string&, int) { return ++calls, false; });
  EXPECT_EQ(calls, 1);
  m->Foreach(std::function<bool(const std::string&, int)>());  // no callback: nothing
  m->ClearAll();
  EXPECT_EQ(m->Count(), 0);
}

TEST(Map, MixedKeysAndAnyValues) {
  enum class Tag : uint32_t { Devices = 5001 };
  auto m = NewSyncMap<>();
  EXPECT_FALSE(m->Insert(Tag::Devices, std::string("x")));
  EXPECT_FALSE(m->Insert("SN-1", 7));
  EXPECT_FALSE(m->Insert(5001u, 8));  // same number, other type: another key
  EXPECT_TRUE(m->Contain(Tag::Devices));
  EXPECT_TRUE(m->Contain(std::string("SN-1")));
  EXPECT_EQ(std::any_cast<int>(*m->Find("SN-1")), 7);
  EXPECT_EQ(m->Count(), 3);
  Key k("SN-1");
  ASSERT_NE(k.Get<std::string>(), nullptr);
  EXPECT_EQ(zel::Format("%v", k), "SN-1");
  EXPECT_EQ(zel::Format("%v", Key()), "<nil>");
}

TEST(Map, ConcurrentUse) {
  auto m = NewSyncMap<int, int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([m, t] {
      for (int i = 0; i < 2000; ++i) {
        int k = (t % 4) * 2000 + i;  // two threads per key range
        m->ForceReplace(k, i);
        (void)m->Insert(k, -1);
        m->Find(k);
        m->Foreach([&](int, int) { return false; });
        if (i % 100 == 0) m->Keys();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(m->Count(), 8000);
  int sum = 0;
  m->Foreach([&](int, int v) { return sum += v >= 0, true; });
  EXPECT_EQ(sum, 8000);
}

}  // namespace
}  // namespace corvane::util::imap
