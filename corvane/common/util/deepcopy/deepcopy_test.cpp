#include "corvane/common/util/deepcopy/deepcopy.h"

#include <gtest/gtest.h>

#include <string>

#include "corvane/common/util/reflectutil/reflectutil.h"

namespace corvane::util {
namespace {

struct Inner {
  int v = 0;
  bool operator==(const Inner&) const = default;
};
struct Record {
  std::string name;
  std::shared_ptr<Inner> inner;
  std::vector<std::shared_ptr<Inner>> list;
  std::map<std::string, std::shared_ptr<Inner>> table;
  bool operator==(const Record&) const = default;
  // A record holding pointers copies their targets through the hook.
  Record DeepCopy() const {
    return {name, deepcopy::Copy(inner), deepcopy::Copy(list), deepcopy::Copy(table)};
  }
};

struct Hooked {
  int copies = 0;
  Hooked DeepCopy() const { return Hooked{copies + 1}; }
};

TEST(DeepCopy, CopiesShareNothing) {
  std::vector<Record> src{{"a",
                           std::make_shared<Inner>(Inner{1}),
                           {std::make_shared<Inner>()},
                           {{"k", std::make_shared<Inner>(Inner{2})}}},
                          {"b", nullptr, {}, {}}};
  auto copy = deepcopy::Copy(src);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(copy[0].inner.get(), src[0].inner.get());
  EXPECT_NE(copy[0].list[0].get(), src[0].list[0].get());
  EXPECT_NE(copy[0].table["k"].get(), src[0].table["k"].get());
  copy[0].inner->v = 9;
  copy[0].name = "z";
  EXPECT_EQ(src[0].inner->v, 1);
  EXPECT_EQ(src[0].name, "a");
  EXPECT_EQ(copy[1].inner, nullptr);  // a null pointer stays null

  std::shared_ptr<Inner> none;
  EXPECT_EQ(deepcopy::Copy(none), nullptr);
  EXPECT_EQ(deepcopy::Copy(Hooked{}).copies, 1);
  auto hookedPtr = deepcopy::Copy(std::make_shared<Hooked>());
  EXPECT_EQ(hookedPtr->copies, 1);
}

TEST(ReflectUtil, ZeroOfUnderlyingType) {
  using reflectutil::IsZeroOfUnderlyingType;
  EXPECT_TRUE(IsZeroOfUnderlyingType(0));
  EXPECT_FALSE(IsZeroOfUnderlyingType(3));
  EXPECT_TRUE(IsZeroOfUnderlyingType(std::string()));
  EXPECT_FALSE(IsZeroOfUnderlyingType(std::string("x")));
  EXPECT_TRUE(IsZeroOfUnderlyingType(Inner{}));
  EXPECT_FALSE(IsZeroOfUnderlyingType(Inner{1}));
  EXPECT_TRUE(IsZeroOfUnderlyingType(std::any()));
  EXPECT_TRUE(IsZeroOfUnderlyingType(nullptr));
  EXPECT_TRUE(IsZeroOfUnderlyingType(std::shared_ptr<int>()));
  EXPECT_FALSE(IsZeroOfUnderlyingType(std::make_shared<int>(0)));
  EXPECT_TRUE(IsZeroOfUnderlyingType(std::optional<int>()));
}

}  // namespace
}  // namespace corvane::util
