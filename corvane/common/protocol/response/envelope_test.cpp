#include "corvane/common/protocol/response/envelope.h"

#include <gtest/gtest.h>

#include <vector>

#include "corvane/common/protocol/response/item_error.h"

namespace corvane::protocol::response {
namespace {

struct Item {
  int64_t ID = 0;
  std::string Name;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ID", &Item::ID, "id"), zel::Field("Name", &Item::Name, "name")};
  }
};

TEST(EnvelopeTest, FailureAnswers) {
  EXPECT_EQ(FailedBody(zel::Error("x")), R"({"code":500,"data":null,"message":"x"})");
  EXPECT_EQ(FailedWithCodeBody(4, ErrInvalidParam), R"({"code":4,"data":{},"message":"参数错误"})");
  EXPECT_EQ(FailedBody(std::vector<int>{1, 2}, zel::Error("a<b & c>d")),
            R"({"code":500,"data":[1,2],"message":"a\u003cb \u0026 c\u003ed"})");
}

TEST(EnvelopeTest, SuccessAnswer) {
  EXPECT_EQ(SuccessBody(zel::List<Item>::Empty()), R"({"code":0,"data":[],"message":"ok"})");
  EXPECT_EQ(SuccessBody(zel::List<Item>{{1, "a"}}),
            R"({"code":0,"data":[{"id":1,"name":"a"}],"message":"ok"})");
  EXPECT_EQ(SuccessBody(zel::json::Value(zel::json::Object{})),
            R"({"code":0,"data":{},"message":"ok"})");
}

TEST(EnvelopeTest, ReadsBack) {
  Envelope<zel::json::Value> e;
  ASSERT_FALSE(zel::json::Unmarshal(R"({"message":"ok","code":0,"data":{"b":1,"a":2}})", e));
  EXPECT_EQ(e.Code, 0);
  EXPECT_EQ(e.Message, "ok");
  EXPECT_EQ(zel::json::Marshal(e), R"({"code":0,"data":{"a":2,"b":1},"message":"ok"})");
}

}  // namespace
}  // namespace corvane::protocol::response
