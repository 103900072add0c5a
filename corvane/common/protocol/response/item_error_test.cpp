#include "corvane/common/protocol/response/item_error.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/response/code.h"
#include "zel/format.h"

namespace corvane::protocol::response {
namespace {

TEST(ItemErrorTest, SharedTable) {
  const struct {
    const ItemError& item;
    int64_t code;
    const char* message;
  } cases[] = {
      {ErrFail, 1, "未知错误"},
      {ErrInvalidParam, 4, "参数错误"},
      {ErrDB, 102, "数据库错误"},
      {ErrTypeAssertion, 103, "类型断言失败"},
      {ErrStructIsNil, 105, "结构体为nil"},
      {ErrWebsocketBroadcastError, 106, "webcosket广播错误"},
      {ErrEncodeFrameRequestBody, 107, "udp编码错误"},
      {ErrIPExists, 109, "IP地址不允许重复"},
      {ErrSignalNameExists, 110, "信号源名称不允许重复"},
      {ErrIPIsUsed, 111, "IP地址已被使用"},
      {ErrPtzNotSupport, 112, "不支持PTZ云台控制的信号源"},
      {ErrPtzNetworkError, 113, "云台网络错误"},
      {ErrPtzAuthorizeError, 114, "云台用户名密码错误"},
      {ErrPtzPortError, 115, "云台端口号格式有误"},
      {ErrMVRSourceEmpty, 116, "mvr无源,无法开启或者关闭kvm"},
  };
  ASSERT_EQ(AllItems().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.item.Code, c.code);
    EXPECT_EQ(c.item.Message, c.message);
    EXPECT_EQ(c.item.Error(), c.message);
    EXPECT_EQ(c.item.AsError().Text(), c.message);
    EXPECT_EQ(AllItems()[i], &c.item) << "table order at " << c.code;
    EXPECT_EQ(FindItem(c.item), &c.item);
  }
}

TEST(ItemErrorTest, CloneKeepsCodeAndOriginal) {
  const ItemError clone = ErrFail.CloneWithMsg("open %s failed: %d", "a.xml", 3);
  EXPECT_EQ(clone.Code, 1);
  EXPECT_EQ(clone.Message, "open a.xml failed: 3");
  EXPECT_EQ(ErrFail.Message, "未知错误");
  // The clone is still recognised as the item it came from.
  EXPECT_TRUE(clone.AsError().Is(ErrFail.AsError()));
  EXPECT_EQ(FindItem(clone), &ErrFail);
  EXPECT_FALSE(ErrFail.AsError().Is(clone.AsError()));
}

TEST(ItemErrorTest, FindItemOfOtherErrors) {
  EXPECT_EQ(FindItem(zel::Error()), nullptr);
  // Same text is not the same error.
  EXPECT_EQ(FindItem(zel::Error("参数错误")), nullptr);
  // An error that wraps an item is recognised.
  EXPECT_EQ(FindItem(zel::Errorf("route: %w", ErrDB.AsError())), &ErrDB);
  EXPECT_EQ(zel::Format("%v", ErrPtzPortError), "云台端口号格式有误");
}

TEST(CodeTest, Texts) {
  EXPECT_EQ(String(SUCCESS), "ok");
  EXPECT_EQ(String(FAILED), "failed");
  EXPECT_EQ(String(static_cast<CODE>(200)), "");
  EXPECT_EQ(static_cast<uint32_t>(FAILED), 500u);
  EXPECT_EQ(zel::Format("%v %d", SUCCESS, FAILED), "ok 500");
}

}  // namespace
}  // namespace corvane::protocol::response
