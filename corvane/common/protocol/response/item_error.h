// Errors that carry a reply code of their own, and the shared table of them.
//
// A service that fails with a shared item answers the item's code instead of
// 500 and the item's text as the message:
//
//   if (!valid) return response::ErrInvalidParam.AsError();
//   ...
//   if (const auto* item = response::FindItem(err)) code = item->Code;
//
// The shared items are never changed; for another text under the same code,
// clone one: ErrFail.CloneWithMsg("open %s failed", path).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zel/format.h"
#include "zel/result.h"

namespace corvane::protocol::response {

class ItemError {
 public:
  ItemError(int64_t code, std::string message);

  // The item's code, used as the reply code.
  int64_t Code = 0;
  // The error's text, used as the answer's message.
  std::string Message;

  // The error's text.
  const std::string& Error() const { return Message; }

  // A new item with the same code and the formatted text. Its error value
  // wraps this item's, so Is() and FindItem still recognise the original.
  template <class... A>
  ItemError CloneWithMsg(std::string_view format, const A&... args) const {
    return ItemError(Code, zel::Format(format, args...), err_);
  }

  // The item as an error value. The same item always gives the same value,
  // so callers recognise a shared item with zel::Error::Is.
  const zel::Error& AsError() const { return err_; }
  operator const zel::Error&() const { return err_; }  // NOLINT: an item is an error value

  friend bool operator==(const ItemError& a, const ItemError& b) {
    return a.Code == b.Code && a.Message == b.Message;
  }

 private:
  ItemError(int64_t code, std::string message, const zel::Error& original);

  zel::Error err_;
};

inline const ItemError ErrFail{1, "未知错误"};
inline const ItemError ErrInvalidParam{4, "参数错误"};
inline const ItemError ErrDB{102, "数据库错误"};
inline const ItemError ErrTypeAssertion{103, "类型断言失败"};
inline const ItemError ErrStructIsNil{105, "结构体为nil"};
inline const ItemError ErrWebsocketBroadcastError{106, "webcosket广播错误"};
inline const ItemError ErrEncodeFrameRequestBody{107, "udp编码错误"};
inline const ItemError ErrIPExists{109, "IP地址不允许重复"};
inline const ItemError ErrSignalNameExists{110, "信号源名称不允许重复"};
inline const ItemError ErrIPIsUsed{111, "IP地址已被使用"};
inline const ItemError ErrPtzNotSupport{112, "不支持PTZ云台控制的信号源"};
inline const ItemError ErrPtzNetworkError{113, "云台网络错误"};
inline const ItemError ErrPtzAuthorizeError{114, "云台用户名密码错误"};
inline const ItemError ErrPtzPortError{115, "云台端口号格式有误"};
inline const ItemError ErrMVRSourceEmpty{116, "mvr无源,无法开启或者关闭kvm"};

// The shared items in code order.
std::span<const ItemError* const> AllItems();

// The shared item that `err` is, wraps, or was cloned from; nullptr when none.
const ItemError* FindItem(const zel::Error& err);

}  // namespace corvane::protocol::response

namespace zel {

template <>
struct Formatter<corvane::protocol::response::ItemError> {
  static void Append(std::string& out, const corvane::protocol::response::ItemError& v,
                     const FormatSpec& spec) {
    Formatter<std::string>::Append(out, v.Message, spec);
  }
};

}  // namespace zel
